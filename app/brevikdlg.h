// The main window: connects to the controller (on its own when it opens and whenever the
// operator presses "Connect"), shows the connection in its title, the controller's state,
// first warning and firmware version, deletes programs, and opens every screen through the
// controller's enter command, sending the leave command when the screen has closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "position/feed.h"
#include "position/trail.h"
#include "position/window.h"
#include "ui/dialog.h"

class CBrevikDlgAutoProxy;
struct ScreenGate;  // a screen button's enter sequence

// Window titles.
inline constexpr const char* kTitleUnconnected = "Velmaro PC HMI V1.3-Unconnected";
inline constexpr const char* kTitleConnecting = "Velmaro PC HMI V1.3-Connecting";
inline constexpr const char* kTitleConnected = "Velmaro PC HMI V1.3-Connect successfully";
inline constexpr const char* kTitleConnectFail = "Velmaro PC HMI V1.3-Connect fail";

// Timers: 1 polls the state and watches the link, 2 polls the warnings.
constexpr int kStateTimer = 1;
constexpr int kStateTimerMs = 800;
constexpr int kWarningTimer = 2;
constexpr int kWarningTimerMs = 850;
// Timer 3 lets the position window read the axes while no screen does.
constexpr int kPositionTimer = 3;
constexpr int kPositionTimerMs = position::kOwnReadPeriodMs;

// The window menu's entry that opens the position window.
constexpr int kMenuPosition = 0x0140;
inline constexpr const char* kMenuPositionText = "Position";

// Texts of the state line and the warning line.
std::string MainStateText(uint16_t state);
std::string MainWarningText(const uint8_t bits[2]);

class CBrevikDlg : public ui::Dialog {
public:
    CBrevikDlg();
    ~CBrevikDlg() override;

    const ui::IconTemplate* m_hIcon;              // the application icon
    CBrevikDlgAutoProxy* m_pAutoProxy = nullptr;  // set and cleared by the automation proxy

    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override;
    void OnTimer(int timerId) override;
    void OnAbout() override;
    void OnMenuCommand(int command) override;

    // The position window, made when first opened (null until then), and what it shows.
    position::PositionWindow* PositionWindow() const { return m_position.get(); }
    const position::Tracker& PositionTracker() const { return m_tracker; }

private:
    void OnConnect();
    void OnEditProgram();
    void OnView();
    void OnParSettings();
    void OnAutoProcess();
    void OnManualProcess();
    void OnUpDownLoad();
    void OnIoStatus();
    void OnFactorySettings();
    void OnAttribute();
    void OnClear();

    bool CanExit();
    void RunGate(const ScreenGate& gate);
    bool Enter(uint16_t coil, uint16_t reply, int32_t value, const char* failure);
    void Leave();
    bool TakeProgramNumber(int32_t* number);
    void WriteProgramNumber(int32_t number);
    void ShowPosition();

    position::Tracker m_tracker;
    position::Feed m_feed{&m_tracker};
    std::unique_ptr<position::PositionWindow> m_position;
};
