// The status made from what the real screens read from the simulated controller: the link
// observer sees the Auto Process screen's own transactions, and nothing is read for it.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/brevikdlg.h"
#include "res/auto_process.h"
#include "screens/dlgauto.h"
#include "telemetry/machine.h"
#include "tests/screens/screenfixture.h"

namespace {

using namespace res::auto_process;

void Observe(void* context, const uint8_t* request, uint32_t requestLength, const uint8_t* answer,
             uint32_t answerLength, int status)
{
    telemetry::Machine_Observe(static_cast<telemetry::Machine*>(context), request, requestLength,
                               answer, answerLength, status, telemetry::Clock::now());
}

class StatusFromScreensTest : public screentest::ScreenTest {
protected:
    telemetry::Machine machine;

    void SetUp() override
    {
        machine.stateText = MainStateText;
        machine.warningText = MainWarningText;
        SetLinkObserver(Observe, &machine);
        ScreenTest::SetUp();
    }
    void TearDown() override
    {
        SetLinkObserver(nullptr, nullptr);
        ScreenTest::TearDown();
    }
    std::string Status() const
    {
        return telemetry::Machine_StatusJson(machine, "mill-1", telemetry::Clock::now());
    }
    bool Has(const std::string& text) const { return Status().find(text) != std::string::npos; }
};

TEST_F(StatusFromScreensTest, TheAutoProcessScreensReadings)
{
    const int32_t positions[4] = {2774, -50, 0, 999};
    MoveAxesTo(positions);
    Controller().SetRegister32(REG_LOOPS_DONE, 2);
    Controller().SetRegister32(REG_LOOPS_TO_RUN, 5);
    Controller().SetRegister32(REG_PIECES_DONE, 2);
    Controller().SetRegister32(REG_EXECUTING_LINE_NUMBER, 50);
    Controller().SetRegister32(REG_RUNNING_TOTAL_LINES, 11);
    EnterMode(COIL_ENTER_AUTO, REPLY_AUTO_ENTERED);
    EXPECT_TRUE(Has("\"link\":\"connected\"")) << Status();
    EXPECT_TRUE(Has("\"screen\":\"auto\"")) << Status();
    CAutoProcessDlg dlg;
    Run(dlg, [&](ui::Dialog& d) {
        ASSERT_TRUE(WaitForText(d, IDC_PROCESSED, "2"));
        ASSERT_TRUE(WaitForText(d, IDC_LINE_NUMBER, "50"));
        ASSERT_TRUE(WaitForText(d, IDC_COORDINATES, "X:27.74   Y:-0.50   Z:0.00    U:9.99   "));
    });
    const std::string s = Status();
    EXPECT_TRUE(Has("\"axes\":{\"x\":27.74,\"y\":-0.50,\"z\":0.00,\"u\":9.99}")) << s;
    EXPECT_TRUE(Has("\"line\":50,")) << s;
    EXPECT_TRUE(Has("\"total_lines\":11,")) << s;
    EXPECT_TRUE(Has("\"loops\":{\"done\":2,\"to_run\":5,\"pieces\":2}")) << s;
    std::printf("%s\n", s.c_str());  // the README's sample
    ASSERT_EQ(CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, 0), ACCESS_OK);
    EXPECT_TRUE(Has("\"screen\":\"main\"")) << Status();
}

}  // namespace
