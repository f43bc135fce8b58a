// The Auto Process screen: runs the selected program and follows it while it runs.
#pragma once

#include <cstdint>
#include <string>

#include "ui/dialog.h"

// The controller state word as this screen shows it; every text begins with a blank.
const char* AutoStateText(uint16_t state);
// The reason of the last stop as text; a code k and 2000 + k (k 1 to 16) read the same.
const char* StopReasonText(uint32_t reason);
// "X:3.45    Y:-0.50   Z:0.00    U:9.99   ": each position in 0.01 mm shown with two
// decimals, left-aligned in at least seven characters, then a blank.
std::string FormatCoordinates(const int32_t positions[4]);

class CAutoProcessDlg : public ui::Dialog {
public:
    CAutoProcessDlg();

    bool OnInitDialog() override;
    void OnTimer(int timerId) override;

    void OnRun();
    void OnNtRun();
    void OnPause();
    void OnStop();
    void OnHome();
    void OnChangeFile();
    void OnUpdateLoopCounts();

private:
    void RefreshStatus();    // timer 1: coordinates, state, stop reason
    void RefreshCounters();  // timer 2: program number and counters
    void RefreshLine();      // timer 3: the line being executed
};
