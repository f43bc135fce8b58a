// Drives dialogs, screens and the application in tests, run with QT_QPA_PLATFORM=offscreen.
//
// Every dialog runs its own modal loop, so a test drives a dialog from inside that loop: a
// ModalScript says what to do when a dialog's run starts ("when dialog 130 appears, type
// 1234 and press OK"). The actions send real mouse and key events through the dialog's
// window, so the mouse hook, the capture, the default button and the key filters all take
// part as they do for an operator. Runs nest: an action that clicks a button which opens
// another dialog returns when that dialog's run has ended, and the inner dialog is driven
// by its own step of the script.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/dialog.h"

class QWidget;
class QWindow;

namespace ui::testing {

// --- Running dialogs ---------------------------------------------------------------------
std::vector<Dialog*> RunningDialogs();  // outermost first
Dialog* TopDialog();                    // the innermost running dialog, or null
Dialog* FindDialog(int templateId);     // the innermost running dialog of that template

// --- The event loop ----------------------------------------------------------------------
void RunFor(int ms);  // processes events (timers included) for that long
// Processes events until `done` holds (true) or the time is up (false).
bool RunUntil(const std::function<bool()>& done, int timeoutMs = 10000);
// Runs `action` from the event loop as soon as the current handler has returned.
void Post(std::function<void()> action);

// --- Controls ----------------------------------------------------------------------------
struct Rect {
    int x, y, width, height;
};
QWidget* ControlWidget(const Dialog& d, int id);  // null when there is no such control
QWidget* WindowWidget(const Dialog& d);
Rect ControlRect(const Dialog& d, int id);  // pixels, relative to the client area
Rect ClientRect(const Dialog& d);           // the client area's size, in pixels
struct Units {
    int x, y;  // pixels per 4 horizontal and per 8 vertical dialog units
};
Units BaseUnits(const Dialog& d);
bool IsEnabled(const Dialog& d, int id);
bool IsShown(const Dialog& d, int id);               // not hidden by the dialog
bool IsDefaultButton(const Dialog& d, int id);       // the button Enter runs
std::string DisplayedText(const Dialog& d, int id);  // what a static or edit shows
// The hint shown beside a field (a digits-only edit's refusal), "" when none shows.
std::string ShownHint();
// Control ids in tab order (focusable controls only).
std::vector<int> TabOrder(const Dialog& d);

// --- Mouse: real events through Qt's window-system input, at the control's centre --------
// (a window blocked by a modal run gets nothing, as for an operator)
void Press(Dialog& d, int id);       // left button down
void Release(Dialog& d, int id);     // left button up over the control
void MoveOff(Dialog& d, int id);     // with the button held, the pointer leaves the control
void ReleaseOff(Dialog& d, int id);  // left button up outside the control
void Click(Dialog& d, int id);
void PressMoveOffRelease(Dialog& d, int id);
void DoubleClick(Dialog& d, int id);  // press, release, double-click, release

// A click prepared on the interface thread and queued from any thread, the way the window
// system queues input that comes while a handler is busy: the event loop hands it out in
// its turn, after the handler under way has returned.
class QueuedClick {
public:
    QueuedClick(Dialog& d, int id);  // on the interface thread: where and when
    void Queue() const;              // any thread: left button down and up at the control
private:
    QWindow* window_;
    double x_, y_, globalX_, globalY_;
    unsigned long stamp_;
};

// --- Keyboard: real key events to the focused control ------------------------------------
enum class Key { Enter, Escape, Space, Tab, BackTab, F1, Backspace };
void PressKey(Dialog& d, Key key);
void PressEnter(Dialog& d);
void PressEscape(Dialog& d);
// Focuses the control, selects its text (as tabbing into it does) and types `text`
// key by key, so the edit's key filters (digits only, upper case) apply.
void TypeText(Dialog& d, int id, const std::string& text);
// Types at the current focus without selecting anything first.
void TypeKeys(Dialog& d, const std::string& text);
// Replaces the control's text as a paste does: the typed-key filters do not apply.
void PasteText(Dialog& d, int id, const std::string& text);

// --- Window ------------------------------------------------------------------------------
void CloseBox(Dialog& d);          // the window manager's close button
void Deactivate(Dialog& d);        // another window takes the activation
void ContextMenuAbout(Dialog& d);  // picks the About entry of the window's context menu

// --- Modal runs --------------------------------------------------------------------------
using DialogAction = std::function<void(Dialog&)>;

// Scripts the modal runs that start while it lives. On the start of a run of dialog T the
// first unused step for T acts; without one, the Always action for T; without that, the
// run is unexpected: it is recorded as a problem and cancelled. A run still going after
// the time-out is recorded as a problem and cancelled too, so a test never hangs.
// Message boxes shown while it lives are recorded and answered OK (unless a
// MessageBoxRecorder made later takes them).
class ModalScript {
public:
    explicit ModalScript(int runTimeoutMs = 60000);
    ~ModalScript();
    ModalScript(const ModalScript&) = delete;
    ModalScript& operator=(const ModalScript&) = delete;

    ModalScript& On(int templateId, DialogAction action);      // the next run of T, once
    ModalScript& Always(int templateId, DialogAction action);  // every other run of T
    // Shortcuts for common steps.
    ModalScript& ClickOn(int templateId, int controlId);  // click one button
    ModalScript& TypeAndOk(int templateId, int editId, const std::string& text);  // type, Enter

    bool Finished() const;                    // every On step has acted
    const std::vector<int>& Started() const;  // template ids of the runs, in order
    const std::vector<std::string>& Problems() const;
    const std::vector<std::string>& MessageBoxes() const;  // texts, in order

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Records message boxes instead of showing them; each answers OK at once.
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    MessageBoxRecorder(const MessageBoxRecorder&) = delete;
    MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

    const std::vector<std::string>& Texts() const { return texts_; }
    const std::vector<std::string>& Captions() const { return captions_; }
    std::string Last() const { return texts_.empty() ? std::string() : texts_.back(); }
    void Clear();
    // Called for each message box after it has been recorded (from inside the caller).
    void OnMessage(std::function<void(const std::string& text)> f) { onMessage_ = std::move(f); }

private:
    std::function<int(const std::string&, const std::string&)> previous_;
    std::vector<std::string> texts_;
    std::vector<std::string> captions_;
    std::function<void(const std::string&)> onMessage_;
};

}  // namespace ui::testing
