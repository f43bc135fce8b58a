/*
 * Lays out a screen for starting, pausing and stopping a program and following its progress, as
 * constant data with no behaviour. Controls that code must reach carry an id from the header,
 * while fixed captions carry kNoId. The edits start empty, so their values have to be filled in
 * through those ids. An id has meaning just within its dialog: 1076 is Home here but Save in Edit
 * Program.
 */
#include "res/auto_process.h"

namespace res {
namespace {
using namespace auto_process;
using ui::ControlKind;
using ui::kNoId;
namespace S = ui::Style;

constexpr uint32_t kShown = S::ReadOnly | S::AutoHScroll;
// For the two numbers the operator enters; they stay apart from the current values, which sit in
// kShown edits on the same rows.
constexpr uint32_t kTyped = S::Digits | S::AutoHScroll;

// Right-aligned captions start at different x but end at 74, four units before the edits at 78: 18
// + 56 for Num_Processed, 24 + 50 for Total Lines. Keep that sum when a caption is moved or
// widened.
constexpr ui::ControlTemplate kControls[] = {
    {kNoId, ControlKind::Static, "Current status:", 13, 12, 61, 14, S::Right},
    {IDC_STATE, ControlKind::Static, "Standby", 79, 12, 52, 14, S::None},
    {kNoId, ControlKind::Static, "Stop Mode:", 157, 11, 52, 14, S::None},
    {IDC_STOP_MODE, ControlKind::Static, "Normal Stop", 214, 11, 64, 14, S::None},
    {kNoId, ControlKind::Static, "Current file:", 20, 30, 54, 13, S::Right},
    {IDC_CURRENT_FILE, ControlKind::Edit, "", 78, 29, 28, 15, kShown},
    {IDC_NEW_FILE, ControlKind::Edit, "", 157, 29, 24, 15, kTyped},
    {IDC_CHANGE_FILE, ControlKind::PushButton, "Change File", 187, 29, 76, 15, S::Default},
    {kNoId, ControlKind::Static, "Loop Counts:", 22, 50, 52, 13, S::Right},
    {IDC_LOOPS_DONE, ControlKind::Edit, "", 78, 49, 28, 15, kShown},
    {kNoId, ControlKind::Static, "/", 111, 51, 8, 8, S::None},
    {IDC_LOOP_COUNT, ControlKind::Edit, "", 124, 50, 28, 15, kShown},
    {IDC_NEW_LOOP_COUNT, ControlKind::Edit, "", 157, 50, 24, 15, kTyped},
    {IDC_UPDATE_LOOP_COUNTS, ControlKind::PushButton, "Update Loop Counts", 187, 47, 76, 18,
     S::None},
    {kNoId, ControlKind::Static, "Num_Processed:", 18, 70, 56, 13, S::Right},
    {IDC_PROCESSED, ControlKind::Edit, "", 78, 69, 28, 15, kShown},
    {kNoId, ControlKind::Static, "Total Lines:", 24, 90, 50, 13, S::Right},
    {IDC_TOTAL_LINES, ControlKind::Edit, "", 78, 89, 28, 15, kShown},
    {kNoId, ControlKind::Static, "Currnet Line:", 17, 110, 57, 13, S::Right},
    {IDC_LINE_NUMBER, ControlKind::Edit, "", 78, 109, 28, 15, kShown},
    {IDC_LINE_TEXT, ControlKind::Edit, "", 112, 109, 166, 15, kShown},
    // The label ends in a full-width colon (U+FF1A).
    {kNoId, ControlKind::Static, "Current Coordinates(0.01mm)\xEF\xBC\x9A", 14, 138, 117, 10,
     S::None},
    {IDC_COORDINATES, ControlKind::Static, "", 17, 155, 178, 17, S::None},
    {IDC_RUN, ControlKind::PushButton, "Run", 15, 180, 33, 17, S::None},
    {IDC_NT_RUN, ControlKind::PushButton, "NT-Run", 51, 180, 33, 17, S::None},
    {IDC_PAUSE, ControlKind::PushButton, "Pause", 87, 180, 33, 17, S::None},
    {IDC_STOP, ControlKind::PushButton, "Stop", 123, 180, 33, 17, S::None},
    {IDC_HOME, ControlKind::PushButton, "Home", 159, 180, 33, 17, S::None},
    {IDC_BACK, ControlKind::PushButton, "Back", 236, 179, 48, 18, S::None},
};

}  // namespace

// The extern declaration in the header gives this const object external linkage; without that
// include it would be private to this file.
const ui::DialogTemplate kAutoProcessDialog{IDD_AUTO_PROCESS, "Auto Process", 291, 204, kControls};

}  // namespace res
