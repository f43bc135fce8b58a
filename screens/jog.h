// The jog buttons: X-, X+, Y-, Y+, Z-, Z+, U-, U+ hold their jog coil at 1 while pressed.
//
// A screen with jog buttons owns one JogButtons and forwards five framework calls to it:
//
//     bool PreTranslateMessage(const ui::Message& msg) override {
//         jog_.OnMessage(msg);
//         return ui::Dialog::PreTranslateMessage(msg);
//     }
//     void OnCaptureLost(int id) override { jog_.OnCaptureLost(id); }
//     void OnActivate(bool active) override { if (!active) jog_.Release(); }
//     void OnShow(bool shown) override { if (!shown) jog_.Release(); }
//     void OnDestroy() override { jog_.Release(); ui::Dialog::OnDestroy(); }
//
// Button-down writes 1 to the button's coil, button-up writes 0, a double-click message
// writes nothing; the keyboard never jogs. A coil never stays at 1 once the operator no
// longer holds its button: losing the mouse capture, deactivation, hiding and closing
// release it too. Only one jog coil is held at a time.
#pragma once

#include <cstdint>

#include "ui/dialog.h"

// The jog coil of a jog button's control id; -1 for any other control.
int JogCoilFor(int controlId);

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
