// A screen against the simulated controller: the link is open on COM1 as the main window
// leaves it, and the screen runs modally while a script drives it with real input events.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/access.h"
#include "link/registermap.h"
#include "tests/support/controller.h"
#include "ui/dialog.h"
#include "tests/support/uitesting.h"

namespace screentest {

namespace t = ui::testing;

class ScreenTest : public testsupport::ControllerTest {
protected:
    void SetUp() override
    {
        testsupport::ControllerTest::SetUp();
        ASSERT_EQ(InitControllerLink(), ACCESS_OK);
        ASSERT_EQ(OpenControllerLink(1), ACCESS_OK);
        g_status = 0;
        for (int32_t& p : g_axisPositions)
            p = 0;
    }

    void TearDown() override
    {
        CloseControllerLink();
        g_connected = 0;
        testsupport::ControllerTest::TearDown();
    }

    // What the main window does before it opens a screen.
    void EnterMode(uint16_t commandCoil, uint16_t reply)
    {
        ASSERT_EQ(CommandWithReply(commandCoil, reply, 0), ACCESS_OK);
        ClearReceived();
    }

    // Runs the screen modally; `action` drives it, then "Back" closes it if still open.
    void Run(ui::Dialog& dlg, const std::function<void(ui::Dialog&)>& action)
    {
        t::ModalScript script;
        script.On(dlg.TemplateId(), [&](ui::Dialog& d) {
            action(d);
            if (d.IsRunning())
                t::Click(d, ui::IDCANCEL);
        });
        EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);
        EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
    }

    // Processes events until control `id` holds `text`.
    static bool WaitForText(const ui::Dialog& d, int id, const std::string& text,
                            int timeoutMs = 10000)
    {
        return t::RunUntil([&] { return d.GetDlgItemText(id) == text; }, timeoutMs);
    }

    // The received requests as lines, from the first that matches `first` on.
    std::vector<std::string> LinesFrom(const std::string& first) const
    {
        std::vector<std::string> lines = ReceivedLines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] == first)
                return {lines.begin() + static_cast<long>(i), lines.end()};
        }
        return {};
    }

    // Register text: character 2k in the low byte of register first + k, 2k + 1 in its high
    // byte, NUL-padded.
    void SetRegisterText(uint16_t first, uint16_t count, const std::string& text)
    {
        for (uint16_t k = 0; k < count; ++k) {
            const std::size_t i = 2u * k;
            const auto lo = static_cast<uint8_t>(i < text.size() ? text[i] : 0);
            const auto hi = static_cast<uint8_t>(i + 1 < text.size() ? text[i + 1] : 0);
            Controller().SetRegister(static_cast<uint16_t>(first + k),
                                     static_cast<uint16_t>(lo | hi << 8));
        }
    }

    // Moves the axes to the positions (0.01 mm) in manual mode and leaves the mode again.
    void MoveAxesTo(const int32_t (&positions)[4])
    {
        ASSERT_EQ(CommandWithReply(COIL_ENTER_MANUAL, REPLY_MANUAL_ENTERED, 0), ACCESS_OK);
        uint16_t regs[8];
        for (int a = 0; a < 4; ++a) {
            regs[2 * a] = static_cast<uint16_t>(static_cast<uint32_t>(positions[a]) & 0xFFFF);
            regs[2 * a + 1] = static_cast<uint16_t>(static_cast<uint32_t>(positions[a]) >> 16);
        }
        ASSERT_EQ(WriteRegisters(REG_MANUAL_TARGET, 8, regs), ACCESS_OK);
        ASSERT_EQ(WriteCoil(COIL_MOVE_TO_TARGET, 1), ACCESS_OK);
        ASSERT_TRUE(Controller().WaitFor(
            [&] {
                for (int a = 0; a < 4; ++a) {
                    if (Controller().Register32(REG_AXIS_POSITION(a)) != positions[a])
                        return false;
                }
                return true;
            },
            30000));
        ASSERT_EQ(CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, 0), ACCESS_OK);
    }
};

}  // namespace screentest
