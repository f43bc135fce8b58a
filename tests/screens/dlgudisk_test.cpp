// Upload and Download against the simulated controller: the file numbers at opening, the
// 600 ms report and the five buttons.
#include "screens/dlgudisk.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "res/updown_load.h"
#include "sim/simulator.h"
#include "tests/screens/programscreen_fixture.h"

namespace {

using namespace programscreens;
using namespace res::updown_load;
namespace t = ui::testing;

// Runs each test in transfer mode, which is entered with a password. Enter clears the request log,
// so what a test finds there comes from the screen.
class UpDownLoadTest : public ProgramScreenTest {
protected:
    void SetUp() override
    {
        ProgramScreenTest::SetUp();
        Enter(COIL_ENTER_TRANSFER, REPLY_TRANSFER_ENTERED, sim::kDefaultParameterPassword);
    }

    // The controller's report: file number, exists, size and lines of each side, and the
    // USB disk state.
    void SetReport(uint16_t usbFile, uint16_t usbExists, int32_t usbSize, int32_t usbLines,
                   uint16_t flashFile, uint16_t flashExists, int32_t flashSize, int32_t flashLines,
                   uint16_t mounted)
    {
        // These values are set in the simulator directly and not sent over the link, so they do
        // not appear among the written lines that the tests compare.
        Controller().SetRegister(REG_USB_FILE_NUMBER, usbFile);
        Controller().SetRegister(REG_USB_FILE_EXISTS, usbExists);
        Controller().SetRegister32(REG_USB_FILE_SIZE, usbSize);
        Controller().SetRegister32(REG_USB_FILE_LINES, usbLines);
        Controller().SetRegister(REG_FLASH_FILE_NUMBER, flashFile);
        Controller().SetRegister(REG_FLASH_FILE_EXISTS, flashExists);
        Controller().SetRegister32(REG_FLASH_FILE_SIZE, flashSize);
        Controller().SetRegister32(REG_FLASH_FILE_LINES, flashLines);
        Controller().SetRegister(REG_USB_MOUNTED, mounted);
    }
};

TEST_F(UpDownLoadTest, OpeningShowsTheFileNumbersThenTheReports)
{
    // Set before the dialog is created, because the edits take their numbers at opening. The
    // extremes show how values are read: 65535 must appear as an unsigned file number and
    // INT32_MIN as a signed size.
    SetReport(65535, 0, INT32_MIN, 12, 2, 1, 345, 10, 1);
    CUpDownLoadDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        // Checked without waiting: the file numbers must be there at opening, before the first
        // timer report.
        EXPECT_EQ(d.GetDlgItemText(IDC_USB_FILE), "65535");
        EXPECT_EQ(d.GetDlgItemText(IDC_FLASH_FILE), "2");
        // The state reads "OK" until a report arrives, so "Connect" means that the first one has
        // been shown and both report texts can be compared at once.
        ASSERT_TRUE(WaitForText(d, IDC_USB_STATE, "Connect"));
        EXPECT_EQ(d.GetDlgItemText(IDC_USB_REPORT),
                  "File NO.: 65535\r\n\r\nStatus:    Not found\r\n\r\nFile Size:-2147483648\r\n\r\n"
                  "Lines:  12");
        EXPECT_EQ(d.GetDlgItemText(IDC_FLASH_REPORT),
                  "File No.: 2\r\n\r\nStatus:    Exist\r\n\r\nFile Size:345\r\n\r\nLines:  10");

        Controller().SetRegister(REG_USB_MOUNTED, 0);
        Controller().SetRegister(REG_USB_FILE_EXISTS, 7);  // any value but 0 exists
        ASSERT_TRUE(WaitForText(d, IDC_USB_STATE, "Unconnect"));
        EXPECT_EQ(d.GetDlgItemText(IDC_USB_REPORT),
                  "File NO.: 65535\r\n\r\nStatus:    Exist\r\n\r\nFile Size:-2147483648\r\n\r\n"
                  "Lines:  12");
    });
    // One request must fetch all 15 registers of the report. Opening the screen and polling must
    // not write anything.
    const auto lines = ReceivedLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "R reg 380 x15"), lines.end());
    EXPECT_TRUE(WrittenLines().empty());
}

TEST_F(UpDownLoadTest, StateShowsOkUntilTheFirstReport)
{
    CUpDownLoadDlg dlg;
    Run(dlg, [&](ui::Dialog& d) { EXPECT_EQ(d.GetDlgItemText(IDC_USB_STATE), "OK"); });
}

TEST_F(UpDownLoadTest, ButtonsWriteTheFileNumberAndSetTheirCoil)
{
    // Reading a file sends its number first and the coil second, so that the command finds the new
    // number; an empty field sends 0. Connecting and copying set a coil and send no number.
    const struct {
        int button;
        int edit;  // typed into first, or 0
        const char* typed;
        std::vector<std::string> writes;
    } cases[] = {
        {IDC_READ_USB, IDC_USB_FILE, "4464", {"W reg 380 = 4464", "W coil 29 = 1"}},
        {IDC_READ_USB, IDC_USB_FILE, "", {"W reg 380 = 0", "W coil 29 = 1"}},
        {IDC_READ_FLASH, IDC_FLASH_FILE, "3", {"W reg 387 = 3", "W coil 30 = 1"}},
        {IDC_CONNECT_USB, 0, nullptr, {"W coil 26 = 1"}},
        {IDC_COPY_TO_FLASH, 0, nullptr, {"W coil 27 = 1"}},
        {IDC_COPY_TO_USB, 0, nullptr, {"W coil 28 = 1"}},
    };
    CUpDownLoadDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        for (const auto& c : cases) {
            // Rows without an edit have a null `typed`, which must not be turned into a
            // std::string.
            if (c.edit != 0)
                Type(d, c.edit, c.typed);
            ClearReceived();
            t::Click(d, c.button);
            // WaitForWrites returns as soon as enough writes are there, but the comparison is with
            // the whole list, so an extra or reordered write fails.
            EXPECT_EQ(WaitForWrites(c.writes.size()), c.writes) << "button " << c.button;
        }
        // Enter in a file number field reads the USB disk file (the default button).
        Type(d, IDC_USB_FILE, "5");
        ClearReceived();
        t::PressEnter(d);
        EXPECT_EQ(WaitForWrites(2), (std::vector<std::string>{"W reg 380 = 5", "W coil 29 = 1"}));
    });
}

TEST_F(UpDownLoadTest, FailedReadKeepsTheLastReport)
{
    SetReport(4, 1, 100, 5, 6, 0, 0, 0, 1);
    CUpDownLoadDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        const std::string flash =
            "File No.: 6\r\n\r\nStatus:    Not found\r\n\r\nFile Size:0\r\n\r\nLines:  0";
        // Waiting for this text makes sure a real report is on the screen before the USB text is
        // saved for comparison.
        ASSERT_TRUE(WaitForText(d, IDC_FLASH_REPORT, flash));
        const std::string usb = d.GetDlgItemText(IDC_USB_REPORT);
        // Returns once the link is marked as down, so the ticks that follow run without a
        // connection.
        BreakLink();
        t::RunFor(1300);  // two more ticks
        EXPECT_EQ(d.GetDlgItemText(IDC_FLASH_REPORT), flash);
        EXPECT_EQ(d.GetDlgItemText(IDC_USB_REPORT), usb);
        // The state tells of the USB disk and not of the link, so it too keeps its last value.
        EXPECT_EQ(d.GetDlgItemText(IDC_USB_STATE), "Connect");
    });
}

}  // namespace
