// The position window in the panel against the simulated controller, on a real X display: it
// reads the axes itself only while no screen does (at most 5 times a second, and only while it
// shows), reads nothing while Auto Process is open, and its path ends where the controller's
// tool stands after a program has run.
#include <QWidget>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/brevikdlg.h"
#include "res/auto_process.h"
#include "res/maindlg.h"
#include "tests/support/controller.h"
#include "tests/support/uitesting.h"
#include "tests/position/input.h"

namespace {

namespace ut = ui::testing;
using Requests = std::vector<sim::Request>;

constexpr int kWaitMs = 20000;  // generous: the machine may be loaded

class PositionLiveTest : public testsupport::ControllerTest {
protected:
    sim::Options MakeOptions() override
    {
        sim::Options options = ControllerTest::MakeOptions();
        options.timeScale = 2.0;  // the 40 x 30 mm rectangle takes a few seconds
        return options;
    }

    // The reads of registers 416-423 the controller received since the last ClearReceived.
    Requests AxisReads() const
    {
        Requests reads;
        for (const sim::Request& r : Received()) {
            if (r.function == 3 && r.address <= 416 && r.address + r.quantity >= 424)
                reads.push_back(r);
        }
        return reads;
    }

    static double ShortestGap(const Requests& reads)
    {
        double shortest = 1e9;
        for (std::size_t i = 1; i < reads.size(); ++i)
            shortest = std::min(shortest, reads[i].t - reads[i - 1].t);
        return shortest;
    }

    // Runs the main window; `body` acts while it runs, then it is closed with "Exit".
    void RunMain(const std::function<void(CBrevikDlg&)>& body)
    {
        script_.On(res::IDD_MAIN, [&](ui::Dialog&) {
            ASSERT_TRUE(
                ut::RunUntil([&] { return dlg_->GetWindowText() == kTitleConnected; }, kWaitMs));
            body(*dlg_);
            if (dlg_->IsRunning())
                ut::Click(*dlg_, res::main_dlg::IDC_EXIT);
        });
        dlg_ = std::make_unique<CBrevikDlg>();
        dlg_->DoModal();
        EXPECT_TRUE(script_.Problems().empty());
    }

    ut::ModalScript script_;
    std::unique_ptr<CBrevikDlg> dlg_;
};

TEST_F(PositionLiveTest, ReadsTheAxesItselfAtMostFiveTimesASecondOnlyWhileItShows)
{
    RunMain([&](CBrevikDlg& d) {
        ClearReceived();
        ut::RunFor(2000);
        EXPECT_TRUE(AxisReads().empty()) << "the main window alone never reads the axes";

        d.OnMenuCommand(kMenuPosition);
        ASSERT_NE(d.PositionWindow(), nullptr);
        ASSERT_TRUE(ut::RunUntil([&] { return d.PositionWindow()->IsVisible(); }));
        ClearReceived();
        ut::RunFor(4000);
        const Requests reads = AxisReads();
        ASSERT_GE(reads.size(), 4u) << "the window reads the axes while nothing else does";
        const double span = reads.back().t - reads.front().t;
        EXPECT_LE(static_cast<double>(reads.size() - 1), 5 * span + 0.5)
            << reads.size() << " reads in " << span << " s";
        EXPECT_GE(ShortestGap(reads), 0.15);
        EXPECT_GE(d.PositionTracker().OwnReads(), reads.size());

        // The state and warning polls keep their periods (800 ms and 850 ms).
        int states = 0;
        for (const sim::Request& r : Received())
            states += r.function == 3 && r.address == 415 && r.quantity == 1;
        EXPECT_LE(states, 4000 / 800 + 1);
        EXPECT_GE(states, 2);

        d.PositionWindow()->Close();
        ut::RunFor(500);
        ClearReceived();
        ut::RunFor(2000);
        EXPECT_TRUE(AxisReads().empty()) << "a closed window reads nothing";
    });
}

TEST_F(PositionLiveTest, APathRunInAutoProcessEndsWhereTheToolStands)
{
    using namespace res::auto_process;
    uint64_t ownBefore = 0;
    Requests duringAuto;
    script_.On(res::IDD_AUTO_PROCESS, [&](ui::Dialog& a) {
        const position::Tracker& tracker = dlg_->PositionTracker();
        ownBefore = tracker.OwnReads();
        ClearReceived();
        ut::TypeText(a, IDC_NEW_FILE, "1");
        ut::Click(a, IDC_CHANGE_FILE);
        ut::Click(a, IDC_RUN);
        ASSERT_TRUE(ut::RunUntil([&] { return tracker.Running(); }, kWaitMs));
        EXPECT_EQ(tracker.RunProgram(), 1);
        ASSERT_TRUE(ut::RunUntil([&] { return !tracker.Running(); }, kWaitMs));
        // The controller stands still now; the path's end comes to its position.
        const auto atTool = [&] {
            const position::Point end = tracker.Current().Points().back();
            return end.x == Controller().Register32(416) && end.y == Controller().Register32(418);
        };
        EXPECT_TRUE(ut::RunUntil(atTool, kWaitMs)) << Controller().Describe();
        EXPECT_TRUE(dlg_->PositionWindow()->IsVisible());
        const position::Extent& e = tracker.Current().Bounds();
        EXPECT_EQ(e.minX, 0);
        EXPECT_EQ(e.maxX, 4000) << "the rectangle's right side";
        EXPECT_EQ(e.minY, 0);
        EXPECT_EQ(e.maxY, 3000) << "the rectangle's top";
        EXPECT_GE(tracker.Current().Points().size(), 5u);
        // The window takes a drag while the screen's modal run goes on.
        QWidget* plane = dlg_->PositionWindow()->Plane();
        const position::View before = dlg_->PositionWindow()->CurrentView();
        const QPoint centre = plane->rect().center();
        positiontest::Mouse(plane, QEvent::MouseButtonPress, centre, Qt::LeftButton);
        positiontest::Mouse(plane, QEvent::MouseMove, centre + QPoint(30, 0), Qt::LeftButton);
        positiontest::Mouse(plane, QEvent::MouseButtonRelease, centre + QPoint(30, 0),
                            Qt::NoButton);
        ut::RunFor(100);
        EXPECT_NEAR(dlg_->PositionWindow()->CurrentView().centerX,
                    before.centerX - 30 / before.scale, 1e-6);
        duringAuto = AxisReads();
        EXPECT_EQ(tracker.OwnReads(), ownBefore) << "no read of the window's own";
        ut::Click(a, IDC_BACK);
    });
    RunMain([&](CBrevikDlg& d) {
        d.OnMenuCommand(kMenuPosition);
        ASSERT_TRUE(ut::RunUntil([&] { return d.PositionWindow()->IsVisible(); }));
        ut::Click(d, res::main_dlg::IDC_AUTO_PROCESS);
    });
    // Auto Process polls every 600 ms; the window's reads would come 200 ms apart.
    ASSERT_GE(duringAuto.size(), 3u);
    EXPECT_GE(ShortestGap(duringAuto), 0.4);
}

}  // namespace
