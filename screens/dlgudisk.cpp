/*
 * Directs file transfers that the controller carries out. A look-up writes the typed file number
 * to a register and then sets a coil, while the mount and copy buttons set a coil alone. No
 * handler waits for a result; one timer reads the whole report block and rebuilds the USB state
 * and both file reports from it. The copy buttons send no number, so one that was typed but not
 * looked up has not reached the controller.
 */
#include "screens/dlgudisk.h"

#include <cstdio>

#include "link/access.h"
#include "link/registermap.h"
#include "res/updown_load.h"
#include "screens/edittext.h"
#include "screens/progline.h"
#include "screens/typedfield.h"

namespace {

using namespace res::updown_load;

constexpr int kReportTimer = 1;
constexpr int kReportPeriodMs = 600;

constexpr uint8_t kCommand = 1;

constexpr const char* kConnected = "Connect";
constexpr const char* kNotConnected = "Unconnect";
constexpr const char* kExists = "Exist";
constexpr const char* kNotFound = "Not found";
// Both formats must take number, status, size and lines in this order and as these types, because
// Report passes the same arguments to whichever one the side names.
constexpr const char* kUsbReportFormat =
    "File NO.: %d\r\n\r\nStatus:    %s\r\n\r\nFile Size:%d\r\n\r\nLines:  %d";
constexpr const char* kFlashReportFormat =
    "File No.: %d\r\n\r\nStatus:    %s\r\n\r\nFile Size:%d\r\n\r\nLines:  %d";

// One side's report from the report block, each item named by its register.
struct Side {
    // These are absolute register addresses, not offsets into the block. For size and lines it is
    // the first of the two registers that make up a 32-bit value.
    uint16_t number, exists, size, lines;
    const char* format;
};
constexpr Side kUsbSide{REG_USB_FILE_NUMBER, REG_USB_FILE_EXISTS, REG_USB_FILE_SIZE,
                        REG_USB_FILE_LINES, kUsbReportFormat};
constexpr Side kFlashSide{REG_FLASH_FILE_NUMBER, REG_FLASH_FILE_EXISTS, REG_FLASH_FILE_SIZE,
                          REG_FLASH_FILE_LINES, kFlashReportFormat};

std::string Report(const uint16_t* block, const Side& side)
{
    // Turns a register address into its place in the block: the register three above
    // REG_TRANSFER_REPORT is block[3]. Every register of a side, including the second word of size
    // and lines, must therefore lie inside the range that OnTimer reads.
    const auto at = [block](uint16_t reg) { return block + (reg - REG_TRANSFER_REPORT); };
    // The longest report fits: 51 fixed characters, 5 for the number, 9 for "Not found" and 11 for
    // each 32-bit value make 87.
    char text[160];
    std::snprintf(text, sizeof text, side.format, static_cast<int>(*at(side.number)),
                  *at(side.exists) != 0 ? kExists : kNotFound,
                  static_cast<int>(RegistersToInt32(at(side.size))),
                  static_cast<int>(RegistersToInt32(at(side.lines))));
    return text;
}

}  // namespace

CUpDownLoadDlg::CUpDownLoadDlg() : ui::Dialog(res::kUpDownLoadDialog)
{
    OnCommand(IDC_READ_USB, &CUpDownLoadDlg::OnReadUsbFile);
    OnCommand(IDC_READ_FLASH, &CUpDownLoadDlg::OnReadFlashFile);
    OnCommand(IDC_CONNECT_USB, &CUpDownLoadDlg::OnConnectUsbDisk);
    OnCommand(IDC_COPY_TO_FLASH, &CUpDownLoadDlg::OnCopyToFlash);
    OnCommand(IDC_COPY_TO_USB, &CUpDownLoadDlg::OnCopyToUsbDisk);
}

bool CUpDownLoadDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();
    // The number fields are filled only here, from what the controller holds. The timer leaves
    // them alone, so it does not overwrite a number being typed.
    SetEditInt(*this, IDC_USB_FILE, ReadRegister(REG_USB_FILE_NUMBER));
    SetEditInt(*this, IDC_FLASH_FILE, ReadRegister(REG_FLASH_FILE_NUMBER));
    SetTimer(kReportTimer, kReportPeriodMs);
    return true;
}

// The controller's report; a failed read keeps the texts of the last good one.
void CUpDownLoadDlg::OnTimer(int timerId)
{
    uint16_t block[REG_TRANSFER_REPORT_COUNT] = {};
    if (ReadRegisters(REG_TRANSFER_REPORT, REG_TRANSFER_REPORT_COUNT, block) == ACCESS_OK) {
        SetDlgItemText(IDC_USB_STATE, block[REG_USB_MOUNTED - REG_TRANSFER_REPORT] != 0
                                          ? kConnected
                                          : kNotConnected);
        SetDlgItemText(IDC_USB_REPORT, Report(block, kUsbSide));
        SetDlgItemText(IDC_FLASH_REPORT, Report(block, kFlashSide));
    }
    ui::Dialog::OnTimer(timerId);
}

// A file number is 16-bit.
void CUpDownLoadDlg::OnReadUsbFile()
{
    int32_t number = 0;
    if (!TakeTypedValue(
            *this, {IDC_USB_FILE, FormOf(ValueWidth::Uint16, false), "USB Disk Files File NO."},
            &number)) {
        // Without an accepted number no look-up is requested, and the register keeps its earlier
        // number.
        return;
    }
    // The number must be in place before the coil is set; otherwise the look-up could run for the
    // file named before.
    WriteRegister(REG_USB_FILE_NUMBER, static_cast<uint32_t>(number));
    WriteCoil(COIL_LOOK_UP_USB_FILE, kCommand);
}

void CUpDownLoadDlg::OnReadFlashFile()
{
    int32_t number = 0;
    if (!TakeTypedValue(*this,
                        {IDC_FLASH_FILE, FormOf(ValueWidth::Uint16, false), "FLASH Files File NO."},
                        &number)) {
        return;
    }
    // The flash side has its own register and coil, so a look-up here leaves the USB file number
    // as it was.
    WriteRegister(REG_FLASH_FILE_NUMBER, static_cast<uint32_t>(number));
    WriteCoil(COIL_LOOK_UP_FLASH_FILE, kCommand);
}

void CUpDownLoadDlg::OnConnectUsbDisk()
{
    // The state text does not change on the click; it follows the mounted flag at a later timer
    // tick.
    WriteCoil(COIL_MOUNT_USB, kCommand);
}
void CUpDownLoadDlg::OnCopyToFlash()
{
    WriteCoil(COIL_COPY_USB_TO_FLASH, kCommand);
}
void CUpDownLoadDlg::OnCopyToUsbDisk()
{
    WriteCoil(COIL_COPY_FLASH_TO_USB, kCommand);
}
