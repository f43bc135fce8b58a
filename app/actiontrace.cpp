/*
 * The hook tests the trace at each action, so installation order doesn't matter.
 */
#include "app/actiontrace.h"

#include <string>

#include "link/trace.h"
#include "ui/dialog.h"

void TraceOperatorActions()
{
    ui::SetActionHook([](const std::string& text) {
        if (Trace_IsOn())
            Trace_Note(("Operator: " + text).c_str());
    });
}
