// The reason on the screen: when Connect cannot open the port, the message box keeps "Error
// opening serial port!" as its text and shows below it the same reason the panel prints on
// standard error.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/brevikdlg.h"
#include "link/access.h"
#include "res/maindlg.h"
#include "tests/support/controller.h"
#include "tests/support/uitesting.h"
#include "ui/internal.h"

namespace {

namespace ut = ui::testing;
using namespace res::main_dlg;
using Lines = std::vector<std::string>;

// Standard error goes to a file while it lives; Text() is what was written meanwhile.
class CapturedStderr {
public:
    CapturedStderr() : path_(testing::TempDir() + "brevik_stderr.txt")
    {
        std::fflush(stderr);
        saved_ = dup(2);
        const int fd = open(path_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~CapturedStderr() { Restore(); }
    std::string Text()
    {
        Restore();
        std::ifstream in(path_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    void Restore()
    {
        if (saved_ < 0)
            return;
        std::fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string path_;
    int saved_ = -1;
};

class OpenReasonTest : public testsupport::ControllerTest {};

TEST_F(OpenReasonTest, ConnectShowsWhyThePortCannotBeOpened)
{
    // COM3 a link to a pseudo-terminal that is gone, COM4 an entry that is no device.
    ASSERT_EQ(symlink("/dev/pts/99999", ComLink(3).c_str()), 0);
    BlockComPort(4);
    ut::MessageBoxRecorder boxes;
    Lines reasons;
    boxes.OnMessage(
        [&](const std::string&) { reasons.push_back(ui::detail::MessageBoxInformativeText()); });
    CBrevikDlg dlg;
    ut::ModalScript script;
    Lines printed;
    script.On(dlg.TemplateId(), [&](ui::Dialog& d) {
        ut::RunUntil([&] { return g_connected != 0; });
        for (const char* port : {"3", "4"}) {
            ut::PasteText(d, IDC_COM_PORT, port);
            CapturedStderr err;
            ut::Click(d, IDC_CONNECT);
            printed.push_back(err.Text());
        }
        // A port that opens shows no box.
        ut::PasteText(d, IDC_COM_PORT, "1");
        ut::Click(d, IDC_CONNECT);
        ut::Click(d, IDC_EXIT);
    });
    dlg.DoModal();
    EXPECT_TRUE(script.Problems().empty());
    ASSERT_EQ(boxes.Texts(), (Lines{"Error opening serial port!", "Error opening serial port!"}));
    ASSERT_EQ(reasons.size(), 2u);
    ASSERT_EQ(printed.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_FALSE(reasons[k].empty());
        EXPECT_EQ(reasons[k] + "\n", printed[k]);
    }
    EXPECT_NE(reasons[0].find("COM3"), std::string::npos) << reasons[0];
    EXPECT_NE(reasons[0].find("/dev/pts/99999"), std::string::npos) << reasons[0];
    EXPECT_NE(reasons[1].find("COM4"), std::string::npos) << reasons[1];
}

}  // namespace
