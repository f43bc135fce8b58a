// Dialog 134, "General Digital Inputs and Outputs": the inputs and the 28 output boxes.
#pragma once

#include "ui/template.h"

namespace res {
constexpr int IDD_IO_STATUS = 134;
namespace io_status {
constexpr int IDC_INPUTS = 1002;  // the input text, several lines
constexpr int kOutputCount = 28;
// Output k (1 to 28): 1001 for the first, 1001 + k for the others (1002 is the input text).
constexpr int OutputId(int k)
{
    return k == 1 ? 1001 : 1001 + k;
}
constexpr int IDC_BACK = ui::IDCANCEL;  // default button
}  // namespace io_status
extern const ui::DialogTemplate kIoStatusDialog;
}  // namespace res
