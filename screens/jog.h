// The jog buttons: X-, X+, Y-, Y+, Z-, Z+, U-, U+ hold their jog coil at 1 while pressed.
//
// A screen with jog buttons derives from JogDialog, which owns one JogButtons and forwards
// five framework calls to it: every left-button message before it is dispatched, a lost
// mouse capture, deactivation, hiding and closing. A screen that overrides one of these
// calls itself hands it on to JogDialog.
//
// Button-down writes 1 to the button's coil, button-up writes 0, a double-click message
// writes nothing; the keyboard never jogs. A coil never stays at 1 once its button no longer
// looks held: the pointer leaving the held button (which draws it released), losing the
// mouse capture, deactivation, hiding and closing release it too; coming back over the
// button with the mouse button still down does not start it again, a new press does. Only
// one jog coil is held at a time.
//
// A release that cannot reach the controller (the link is down) is remembered, and
// ReleaseUnsentJogs sends it once the link is back, so an axis never keeps jogging because
// its button was let go of while the line was dead.
#pragma once

#include <cstdint>

#include "ui/dialog.h"

// The jog coil of a jog button's control id; -1 for any other control.
int JogCoilFor(int controlId);

// Writes 0 to every jog coil whose release (or failed press) did not reach the controller;
// the main window calls it after Connect. Sends nothing when there is none.
void ReleaseUnsentJogs();

class JogButtons {
public:
    JogButtons() = default;
    ~JogButtons();  // releases a held coil
    JogButtons(const JogButtons&) = delete;
    JogButtons& operator=(const JogButtons&) = delete;

    // A left-button message about to be dispatched; the caller still dispatches it.
    void OnMessage(const ui::Message& msg);
    // The button holding the mouse capture lost it without a button-up.
    void OnCaptureLost(int controlId);
    // Writes 0 to the held coil, if any.
    void Release();

    bool IsHeld() const { return heldCoil_ >= 0; }
    int HeldCoil() const { return heldCoil_; }  // -1 when none

private:
    int heldCoil_ = -1;
};

// A dialog with jog buttons: a jog coil is released whenever the operator can no longer be
// holding its button.
class JogDialog : public ui::Dialog {
public:
    explicit JogDialog(const ui::DialogTemplate& tmpl) : ui::Dialog(tmpl) {}

    bool PreTranslateMessage(const ui::Message& msg) override;
    void OnCaptureLost(int controlId) override;
    void OnActivate(bool active) override;
    void OnShow(bool shown) override;
    void OnDestroy() override;

private:
    JogButtons m_jog;
};
