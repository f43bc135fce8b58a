/*
 * Lays out the digital input and output screen. The inputs share a single static text that starts
 * empty, while the outputs have a check box apiece. Box ids come from OutputId, which steps around
 * the id of the input text, so code that maps an id to an output has to respect the same gap.
 */
#include "res/io_status.h"

namespace res {
namespace {
using namespace io_status;
using ui::ControlKind;
using ui::kNoId;
namespace S = ui::Style;

// The boxes are still of kind CheckBox, so they carry a checked state, while PushLike asks for the
// look of a button.
constexpr uint32_t kOutputBox = S::Auto | S::PushLike;

// Outputs fill rows of six: output k is in column (k - 1) % 6 and row (k - 1) / 6, with y = 156 +
// 19 * row. Output 16 gives column 3 and row 2, so x = 154 and y = 194. The fifth row holds just
// 25 to 28. Ids run 1001 for output 1, 1003 for output 2 and up to 1029 for output 28. The entries
// are written out by hand, so changing kOutputCount alone adds or removes no box.
constexpr ui::ControlTemplate kControls[] = {
    {kNoId, ControlKind::GroupBox, "Digital Inputs:", 13, 16, 280, 119, S::None},
    {IDC_INPUTS, ControlKind::Static, "", 20, 28, 262, 99, S::None},
    {kNoId, ControlKind::GroupBox, "Digital Outputs", 13, 143, 284, 109, S::None},
    {OutputId(1), ControlKind::CheckBox, "Output1", 19, 156, 40, 15, kOutputBox},
    {OutputId(2), ControlKind::CheckBox, "Output2", 65, 156, 40, 15, kOutputBox},
    {OutputId(3), ControlKind::CheckBox, "Output3", 110, 156, 40, 15, kOutputBox},
    {OutputId(4), ControlKind::CheckBox, "Output4", 154, 156, 40, 15, kOutputBox},
    {OutputId(5), ControlKind::CheckBox, "Output5", 199, 156, 40, 15, kOutputBox},
    {OutputId(6), ControlKind::CheckBox, "Output6", 241, 156, 40, 15, kOutputBox},
    {OutputId(7), ControlKind::CheckBox, "Output7", 19, 175, 40, 15, kOutputBox},
    {OutputId(8), ControlKind::CheckBox, "Output8", 65, 175, 40, 15, kOutputBox},
    {OutputId(9), ControlKind::CheckBox, "Output9", 110, 175, 40, 15, kOutputBox},
    {OutputId(10), ControlKind::CheckBox, "Output10", 154, 175, 40, 15, kOutputBox},
    {OutputId(11), ControlKind::CheckBox, "Output11", 199, 175, 40, 15, kOutputBox},
    {OutputId(12), ControlKind::CheckBox, "Output12", 241, 175, 40, 15, kOutputBox},
    {OutputId(13), ControlKind::CheckBox, "Output13", 19, 194, 40, 15, kOutputBox},
    {OutputId(14), ControlKind::CheckBox, "Output14", 65, 194, 40, 15, kOutputBox},
    {OutputId(15), ControlKind::CheckBox, "Output15", 110, 194, 40, 15, kOutputBox},
    {OutputId(16), ControlKind::CheckBox, "Output16", 154, 194, 40, 15, kOutputBox},
    {OutputId(17), ControlKind::CheckBox, "Output17", 199, 194, 40, 15, kOutputBox},
    {OutputId(18), ControlKind::CheckBox, "Output18", 241, 194, 40, 15, kOutputBox},
    {OutputId(19), ControlKind::CheckBox, "Output19", 19, 213, 40, 15, kOutputBox},
    {OutputId(20), ControlKind::CheckBox, "Output20", 65, 213, 40, 15, kOutputBox},
    {OutputId(21), ControlKind::CheckBox, "Output21", 110, 213, 40, 15, kOutputBox},
    {OutputId(22), ControlKind::CheckBox, "Output22", 154, 213, 40, 15, kOutputBox},
    {OutputId(23), ControlKind::CheckBox, "Output23", 199, 213, 40, 15, kOutputBox},
    {OutputId(24), ControlKind::CheckBox, "Output24", 241, 213, 40, 15, kOutputBox},
    {OutputId(25), ControlKind::CheckBox, "Output25", 19, 232, 40, 15, kOutputBox},
    {OutputId(26), ControlKind::CheckBox, "Output26", 65, 232, 40, 15, kOutputBox},
    {OutputId(27), ControlKind::CheckBox, "Output27", 110, 232, 40, 15, kOutputBox},
    {OutputId(28), ControlKind::CheckBox, "Output28", 154, 232, 40, 15, kOutputBox},
    {IDC_BACK, ControlKind::PushButton, "Back", 300, 249, 32, 14, S::Default},
};

}  // namespace

// Back ends at 300 + 32 = 332 of the 339 units of width, to the right of the output group, which
// ends at 297.
const ui::DialogTemplate kIoStatusDialog{IDD_IO_STATUS, "General Digital Inputs and Outputs", 339,
                                         275, kControls};

}  // namespace res
