// A jog stops when its button is drawn released: on each screen with jog buttons, the
// pointer leaving a held jog button sends the button's release at once, and coming back
// over it with the mouse button still down does not start it again.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "screens/dlggedit.h"
#include "screens/dlggfileset.h"
#include "screens/dlgmanual.h"
#include "tests/screens/programscreen_fixture.h"

namespace programscreens {
namespace {

namespace t = ui::testing;
using Lines = std::vector<std::string>;

struct JogScreen {
    const char* name;
    std::function<std::unique_ptr<ui::Dialog>()> make;
    uint16_t enterCoil;
    uint16_t reply;
    int32_t password;
    int button;
    int coil;
};

class JogLeaveTest : public ProgramScreenTest {};

TEST_F(JogLeaveTest, LeavingAHeldJogButtonReleasesItAtOnceOnEveryScreen)
{
    const JogScreen screens[] = {
        {"Manual Process", [] { return std::make_unique<CManualProcessDlg>(); }, 51, 15, 0, 2065,
         305},
        {"Edit Program", [] { return std::make_unique<CEditProgramDlg>(); }, 52, 16, 1111, 2072,
         306},
        {"G-code File Setting", [] { return std::make_unique<CGcodeFileSettingDlg>(); }, 333, 13,
         1111, 2074, 310},
    };
    for (const JogScreen& s : screens) {
        SCOPED_TRACE(s.name);
        Enter(s.enterCoil, s.reply, s.password);
        const std::string on = "W coil " + std::to_string(s.coil) + " = 1";
        const std::string off = "W coil " + std::to_string(s.coil) + " = 0";
        std::unique_ptr<ui::Dialog> dlg = s.make();
        Run(*dlg, [&](ui::Dialog& d) {
            t::Press(d, s.button);
            EXPECT_TRUE(Controller().Coil(static_cast<uint16_t>(s.coil)));
            t::MoveOff(d, s.button);
            // The release went out from the move itself, before any other transaction.
            const Lines sent = ReceivedLines();
            ASSERT_GE(sent.size(), 2u);
            EXPECT_EQ(sent[sent.size() - 2], on);
            EXPECT_EQ(sent.back(), off);
            EXPECT_FALSE(Controller().Coil(static_cast<uint16_t>(s.coil)));
            // Held off the button, the axis stays stopped while the screen polls on.
            t::RunFor(300);
            EXPECT_FALSE(Controller().Coil(static_cast<uint16_t>(s.coil)));
            // Back over the button, still held, and let go there: no new start.
            t::Release(d, s.button);
            t::RunFor(100);
            EXPECT_FALSE(Controller().Coil(static_cast<uint16_t>(s.coil)));
        });
        // One start; the release at the leave, and the button-up over the button once more.
        EXPECT_EQ(WrittenLines(), (Lines{on, off, off}));
        ASSERT_EQ(CommandWithReply(55, 10, 0), ACCESS_OK);
    }
}

}  // namespace
}  // namespace programscreens
