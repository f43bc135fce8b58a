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

// Jog coils (bit = coil - first jog coil) that may still be 1 on the controller because
// their release, or a press whose answer was lost, did not get through.
uint8_t g_unsentReleases = 0;

uint8_t JogBit(uint16_t coil)
{
    return static_cast<uint8_t>(1u << (coil - COIL_JOG_FIRST));
}

void WriteJog(uint16_t coil, uint8_t value)
{
    const bool sent = WriteCoil(coil, value) == ACCESS_OK;
    if (value == kJogOff && sent) {
        g_unsentReleases = static_cast<uint8_t>(g_unsentReleases & ~JogBit(coil));
    } else if (!sent) {
        g_unsentReleases = static_cast<uint8_t>(g_unsentReleases | JogBit(coil));
    }
}

}  // namespace

void ReleaseUnsentJogs()
{
    for (const JogButton& button : kJogButtons) {
        if ((g_unsentReleases & JogBit(button.coil)) != 0) {
            WriteJog(button.coil, kJogOff);
        }
    }
}

int JogCoilFor(int controlId)
{
    for (const JogButton& button : kJogButtons) {
        if (button.id == controlId) {
            return button.coil;
        }
    }
    return -1;
}

JogButtons::~JogButtons()
{
    Release();
}

void JogButtons::OnMessage(const ui::Message& msg)
{
    const int coil = JogCoilFor(msg.controlId);
    if (coil < 0) {
        return;
    }
    switch (msg.kind) {
    case ui::MouseMessage::LButtonDown:
        if (heldCoil_ != coil) {
            Release();
        }
        WriteJog(static_cast<uint16_t>(coil), kJogOn);
        heldCoil_ = coil;
        break;
    case ui::MouseMessage::LButtonUp:
        if (heldCoil_ != coil) {
            Release();
        }
        WriteJog(static_cast<uint16_t>(coil), kJogOff);
        heldCoil_ = -1;
        break;
    case ui::MouseMessage::LButtonDblClk:
    case ui::MouseMessage::MouseLeave:  // the dialog ends the press (JogDialog)
        break;
    }
}

void JogButtons::OnCaptureLost(int /*controlId*/)
{
    // With one mouse only the held button can have had the capture.
    Release();
}

void JogButtons::Release()
{
    if (heldCoil_ < 0) {
        return;
    }
    const auto coil = static_cast<uint16_t>(heldCoil_);
    heldCoil_ = -1;
    WriteJog(coil, kJogOff);
}

bool JogDialog::PreTranslateMessage(const ui::Message& msg)
{
    if (msg.kind == ui::MouseMessage::MouseLeave && JogCoilFor(msg.controlId) >= 0) {
        // Drawn released, so released: the press ends here and its coil goes to 0 at once
        // (OnCaptureLost); coming back over the button does not start it again.
        ReleaseCapture();
    }
    m_jog.OnMessage(msg);
    return ui::Dialog::PreTranslateMessage(msg);
}

void JogDialog::OnCaptureLost(int controlId)
{
    m_jog.OnCaptureLost(controlId);
    ui::Dialog::OnCaptureLost(controlId);
}

void JogDialog::OnActivate(bool active)
{
    if (!active) {
        m_jog.Release();
    }
    ui::Dialog::OnActivate(active);
}

void JogDialog::OnShow(bool shown)
{
    if (!shown) {
        m_jog.Release();
    }
    ui::Dialog::OnShow(shown);
}

void JogDialog::OnDestroy()
{
    m_jog.Release();
    ui::Dialog::OnDestroy();
}
