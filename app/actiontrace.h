// The operator's actions in the traffic trace: the framework tells what the operator did
// (buttons, dialogs entered and left, messages), the trace writes it between the frames.
#pragma once

// Connects the framework's action hook to the trace; nothing is noted while it is off.
void TraceOperatorActions();
