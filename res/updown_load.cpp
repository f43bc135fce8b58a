/*
 * Lays out the Upload and Download dialog as constant data: one control table, with the USB disk's
 * controls on the left and the flash's on the right, and the template made from it.
 */
#include "res/updown_load.h"

namespace res {
namespace {

using ui::ControlKind;
using ui::kNoId;
namespace S = ui::Style;
using namespace updown_load;

// Shared by the two file number fields, so both take digits only.
constexpr uint32_t kNumber = S::Digits | S::AutoHScroll;

// A row gives id, kind, text, x, y, width, height and style. The FLASH Files box ends at 177 + 162
// = 339, inside the dialog's width of 346; check that sum when moving or widening a control.
constexpr ui::ControlTemplate kControls[] = {
    {IDC_BACK, ControlKind::PushButton, "Back", 289, 177, 50, 14, S::None},
    {kNoId, ControlKind::GroupBox, "FLASH Files", 177, 34, 162, 140, S::None},
    {IDC_CONNECT_USB, ControlKind::PushButton, "Conect USB Disk", 145, 14, 68, 14, S::None},
    {kNoId, ControlKind::Static, "USB Disk Status:", 14, 17, 57, 10, S::None},
    {IDC_USB_STATE, ControlKind::Static, "OK", 77, 17, 64, 9, S::None},
    {kNoId, ControlKind::GroupBox, "USB Disk Files", 14, 34, 157, 141, S::None},
    {IDC_READ_USB, ControlKind::PushButton, "Read", 103, 54, 55, 14, S::Default},
    {IDC_READ_FLASH, ControlKind::PushButton, "Read", 272, 54, 55, 14, S::None},
    {IDC_COPY_TO_FLASH, ControlKind::PushButton, "Copy to Flash", 72, 153, 74, 14, S::None},
    {IDC_COPY_TO_USB, ControlKind::PushButton, "Copy to USB Disk", 252, 153, 74, 14, S::None},
    {IDC_USB_REPORT, ControlKind::Static, "", 33, 86, 119, 61, S::None},
    {IDC_FLASH_REPORT, ControlKind::Static, "", 196, 86, 123, 61, S::None},
    {IDC_USB_FILE, ControlKind::Edit, "", 58, 54, 34, 14, kNumber},
    {kNoId, ControlKind::Static, "File NO.", 20, 57, 35, 9, S::None},
    {IDC_FLASH_FILE, ControlKind::Edit, "", 220, 54, 34, 14, kNumber},
    {kNoId, ControlKind::Static, "File NO.", 182, 57, 33, 9, S::None},
};

}  // namespace

const ui::DialogTemplate kUpDownLoadDialog{IDD_UPDOWN_LOAD, "Upload and Download", 346, 198,
                                           kControls};

}  // namespace res
