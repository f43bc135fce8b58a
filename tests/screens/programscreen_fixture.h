// A fixture for the program screens: the simulated controller behind COM1, the link
// connected as the main window connects it, the controller put into the screen's mode as
// the main window's button does, and a helper that runs a screen modally with a test body
// acting inside its run.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/access.h"
#include "link/registermap.h"
#include "tests/support/controller.h"
#include "ui/dialog.h"
#include "tests/support/uitesting.h"

namespace programscreens {

constexpr uint16_t kProgram = 1;  // a sample program of the simulator
constexpr int kWaitMs = 10000;    // generous: the machine may be loaded

class ProgramScreenTest : public testsupport::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        ASSERT_EQ(InitControllerLink(), ACCESS_OK);
        ASSERT_EQ(OpenControllerLink(1), ACCESS_OK);
    }

    void TearDown() override
    {
        CloseControllerLink();
        ControllerTest::TearDown();
    }

    // The main window's gate: the program number, then the enter command and its reply.
    void Enter(uint16_t coil, uint16_t reply, int32_t password)
    {
        ASSERT_EQ(WriteRegister(REG_PROGRAM_NUMBER, kProgram), ACCESS_OK);
        ASSERT_EQ(CommandWithReply(coil, reply, password), ACCESS_OK);
        ClearReceived();
    }

    // Runs `dlg` modally; `body` acts inside the run, then the screen is closed.
    void Run(ui::Dialog& dlg, const std::function<void(ui::Dialog&)>& body)
    {
        ui::testing::ModalScript script;
        script.On(dlg.TemplateId(), [&](ui::Dialog& d) {
            body(d);
            d.EndDialog(ui::IDCANCEL);
        });
        dlg.DoModal();
        EXPECT_TRUE(script.Finished());
        EXPECT_TRUE(script.Problems().empty());
    }

    // Types `text` into an edit as the operator does; empty text clears the edit.
    static void Type(ui::Dialog& d, int id, const std::string& text)
    {
        if (text.empty()) {
            ui::testing::PasteText(d, id, text);
        } else {
            ui::testing::TypeText(d, id, text);
        }
    }

    // Waits until control `id` shows `text`.
    static bool WaitForText(const ui::Dialog& d, int id, const std::string& text)
    {
        return ui::testing::RunUntil([&] { return d.GetDlgItemText(id) == text; }, kWaitMs);
    }

    // Waits until at least `count` writes have arrived and returns all writes.
    std::vector<std::string> WaitForWrites(std::size_t count)
    {
        ui::testing::RunUntil([&] { return WrittenLines().size() >= count; }, kWaitMs);
        return WrittenLines();
    }

    // The requests after the last write, as lines.
    std::vector<std::string> ReceivedAfterLastWrite() const
    {
        const auto lines = ReceivedLines();
        std::size_t start = 0;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            if (lines[k].rfind("W ", 0) == 0)
                start = k + 1;
        }
        return {lines.begin() + static_cast<std::ptrdiff_t>(start), lines.end()};
    }

    // The link fails: the controller stops answering, the next transaction times out.
    void BreakLink()
    {
        Controller().SetSilent(true);
        ASSERT_TRUE(ui::testing::RunUntil([] { return g_connected == 0; }, kWaitMs));
    }
};

}  // namespace programscreens
