// What the parts of ui/ share among themselves: the stack of running dialogs, the mouse
// hook's capture, and the points where the test helpers plug in. Private to ui/.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/dialog.h"

class QWidget;

namespace ui {
class DialogWindow;
}

namespace ui::detail {

// Window timer ticks (ticks.cpp). A timer of `window` with that period fell due: its tick is
// handed out when the event loop has turned with no input and no painting seen, or once it
// is overdue by its period, and not while the timer's handler runs; ticks due meanwhile
// merge into one.
void TickDue(DialogWindow* window, int timerId, int periodMs);
// A tick handler has returned: ticks that waited for it may go out.
void TickHandlerReturned();
// The mouse hook saw input or painting: due ticks wait for the loop to turn quietly.
void NoteInputOrPaint();
// While held, no tick goes out at the current level of event loops (a modal run started
// meanwhile still gets its ticks); holds nest.
void HoldTicks();
void ReleaseTicks();
// Hands out the input the window system has made so far, also what is still on its way to
// the program (one round trip while the operator is at work), and whatever else is queued.
void InputFromWindowSystem();
// The mouse hook saw input of the operator's (a key, a button, the pointer moving).
void NoteOperatorInput();
// Round trips to the window system so far (for the tests).
unsigned RoundTripsToWindowSystem();

// Dialogs whose modal run is under way, outermost first.
std::vector<Dialog*>& RunningDialogs();

// Installs the application-wide mouse hook once (needs the QApplication).
void InstallMouseHook();
// The control holding the mouse capture loses it (a modal run starts, a popup opens, the
// window is deactivated): the owner is told through OnCaptureLost.
void LoseCapture();
// The capture's control when it belongs to `dialog` (nullptr otherwise).
QWidget* CaptureControl();

// Called inside a dialog's modal loop, just after its window has shown.
using ModalStartHook = std::function<void(Dialog&)>;
void SetModalStartHook(ModalStartHook hook);
const ModalStartHook& GetModalStartHook();

// Replaces the message box window (tests): caption, text -> result.
using MessageBoxHook = std::function<int(const std::string& caption, const std::string& text)>;
void SetMessageBoxHook(MessageBoxHook hook);
const MessageBoxHook& GetMessageBoxHook();

// The refusal hint of a digits-only edit that shows now ("" when none).
std::string ShownHint();

// Shows a message box owned by the innermost running dialog (or none).
int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& informative = {});
// The informative text of the message box being shown ("" when it has none): what a hook
// that answers a box in place of the window can read beside its caption and text.
const std::string& MessageBoxInformativeText();

// Tells the action hook (SetActionHook) what the operator did, if anyone listens.
void TellAction(const std::string& text);

}  // namespace ui::detail
