// Dialog 131, "Upload and Download": copies program files between the USB disk and the flash.
#pragma once

#include "ui/template.h"

namespace res {

constexpr int IDD_UPDOWN_LOAD = 131;

namespace updown_load {
constexpr int IDC_BACK = ui::IDCANCEL;
constexpr int IDC_CONNECT_USB = 1093;
constexpr int IDC_USB_STATE = 1088;
constexpr int IDC_READ_USB = 8;  // default button
constexpr int IDC_READ_FLASH = 9;
constexpr int IDC_COPY_TO_FLASH = 10;
constexpr int IDC_COPY_TO_USB = 11;
constexpr int IDC_USB_REPORT = 1089;
constexpr int IDC_FLASH_REPORT = 1090;
constexpr int IDC_USB_FILE = 1091;
constexpr int IDC_FLASH_FILE = 1092;
}  // namespace updown_load

extern const ui::DialogTemplate kUpDownLoadDialog;

}  // namespace res
