#include "screens/jog.h"

#include "link/access.h"
#include "link/registermap.h"
#include "res/jog.h"

namespace {

constexpr uint8_t kJogOn = 1;
constexpr uint8_t kJogOff = 0;

struct JogButton {
    int id;
    uint16_t coil;
};

// Looked up in this order; the first match decides.
constexpr JogButton kJogButtons[] = {
    {res::jog::IDC_X_MINUS, COIL_JOG_X_MINUS}, {res::jog::IDC_X_PLUS, COIL_JOG_X_PLUS},
    {res::jog::IDC_Y_MINUS, COIL_JOG_Y_MINUS}, {res::jog::IDC_Y_PLUS, COIL_JOG_Y_PLUS},
    {res::jog::IDC_Z_MINUS, COIL_JOG_Z_MINUS}, {res::jog::IDC_Z_PLUS, COIL_JOG_Z_PLUS},
    {res::jog::IDC_U_MINUS, COIL_JOG_U_MINUS}, {res::jog::IDC_U_PLUS, COIL_JOG_U_PLUS},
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

bool JogDialog::PreTranslateMessage(const ui::Message& msg) {
    m_jog.OnMessage(msg);
    return ui::Dialog::PreTranslateMessage(msg);
}

void JogDialog::OnCaptureLost(int controlId) {
    m_jog.OnCaptureLost(controlId);
    ui::Dialog::OnCaptureLost(controlId);
}

void JogDialog::OnActivate(bool active) {
    if (!active) {
        m_jog.Release();
    }
    ui::Dialog::OnActivate(active);
}

void JogDialog::OnShow(bool shown) {
    if (!shown) {
        m_jog.Release();
    }
    ui::Dialog::OnShow(shown);
}

void JogDialog::OnDestroy() {
    m_jog.Release();
    ui::Dialog::OnDestroy();
}
