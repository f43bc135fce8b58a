#include "screens/jog.h"

#include "link/access.h"
#include "res/jog.h"

namespace {

constexpr uint8_t kJogOn = 1;
constexpr uint8_t kJogOff = 0;

// Jog coils: for axis a (X 0, Y 1, Z 2, U 3) the plus coil is kJogCoilBase + 2a and the
// minus coil the one after it.
constexpr uint16_t kJogCoilBase = 304;

struct JogButton {
    int id;
    uint16_t coil;
};

// Looked up in this order; the first match decides.
constexpr JogButton kJogButtons[] = {
    {res::jog::IDC_X_MINUS, kJogCoilBase + 1}, {res::jog::IDC_X_PLUS, kJogCoilBase + 0},
    {res::jog::IDC_Y_MINUS, kJogCoilBase + 3}, {res::jog::IDC_Y_PLUS, kJogCoilBase + 2},
    {res::jog::IDC_Z_MINUS, kJogCoilBase + 5}, {res::jog::IDC_Z_PLUS, kJogCoilBase + 4},
    {res::jog::IDC_U_MINUS, kJogCoilBase + 7}, {res::jog::IDC_U_PLUS, kJogCoilBase + 6},
};

}  // namespace

int JogCoilFor(int controlId) {
    for (const JogButton& button : kJogButtons) {
        if (button.id == controlId) {
            return button.coil;
        }
    }
    return -1;
}

JogButtons::~JogButtons() {
    Release();
}

void JogButtons::OnMessage(const ui::Message& msg) {
    const int coil = JogCoilFor(msg.controlId);
    if (coil < 0) {
        return;
    }
    switch (msg.kind) {
    case ui::MouseMessage::LButtonDown:
        if (heldCoil_ != coil) {
            Release();
        }
        WriteCoil(static_cast<uint16_t>(coil), kJogOn);
        heldCoil_ = coil;
        break;
    case ui::MouseMessage::LButtonUp:
        if (heldCoil_ != coil) {
            Release();
        }
        WriteCoil(static_cast<uint16_t>(coil), kJogOff);
        heldCoil_ = -1;
        break;
    case ui::MouseMessage::LButtonDblClk:
        break;
    }
}

void JogButtons::OnCaptureLost(int /*controlId*/) {
    // With one mouse only the held button can have had the capture.
    Release();
}

void JogButtons::Release() {
    if (heldCoil_ < 0) {
        return;
    }
    const auto coil = static_cast<uint16_t>(heldCoil_);
    heldCoil_ = -1;
    WriteCoil(coil, kJogOff);
}
