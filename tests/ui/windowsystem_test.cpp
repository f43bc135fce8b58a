// Input that the window system has made goes ahead of a timer tick, also while it is still on
// its way to the program when the tick could go out. Real input through the X server's test
// extension (XTest, from a connection of the test's own) on a real X display.
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/xtestpointer.h"
#include "tests/ui/fixture.h"
#include "ui/internal.h"

namespace uitest {
namespace {

namespace t = ui::testing;
using std::chrono::milliseconds;

// A jog button released at the very end of a tick's handler (its transaction), while the
// timer's next tick has long been due: the release reaches the program a fraction of a
// millisecond later, and is handled before that tick all the same, every time.
TEST(WindowSystemInput, AReleaseMadeAsAHandlerEndsGoesBeforeTheNextTick)
{
    constexpr int kPresses = 25;
    XTestPointer pointer;
    ASSERT_TRUE(pointer.Ready()) << "no X display with the test extension";
    TestDialog d;
    std::vector<std::string> order;
    int downs = 0, ups = 0;
    d.onMessage = [&](const ui::Message& m) {
        if (m.controlId == kJogButton &&
            (m.kind == ui::MouseMessage::LButtonDown || m.kind == ui::MouseMessage::LButtonDblClk))
            ++downs;  // a press soon after the last one is a double-click
        if (m.controlId == kJogButton && m.kind == ui::MouseMessage::LButtonUp) {
            ++ups;
            order.push_back("up");
        }
        return false;
    };
    bool releaseAtEnd = false;
    d.onTimer = [&](int) {
        order.push_back("tick");
        std::this_thread::sleep_for(milliseconds(30));  // a transaction, past the period
        if (releaseAtEnd) {
            releaseAtEnd = false;
            pointer.Button(false);
            order.push_back("released");
        }
    };
    d.onInit = [&] { d.SetTimer(1, 10); };
    t::ModalScript script;
    script.On(d.TemplateId(), [&](ui::Dialog& dlg) {
        QWidget* window = t::WindowWidget(dlg);
        ASSERT_TRUE(t::RunUntil([&] { return window->windowHandle()->isExposed(); }));
        t::RunFor(200);
        const t::Rect r = t::ControlRect(dlg, kJogButton);
        const QPoint centre = window->mapToGlobal(QPoint(r.x + r.width / 2, r.y + r.height / 2));
        pointer.MoveTo(centre.x(), centre.y());
        for (int k = 1; k <= kPresses; ++k) {
            pointer.Button(true);
            ASSERT_TRUE(t::RunUntil([&] { return downs == k; })) << "press " << k;
            releaseAtEnd = true;
            ASSERT_TRUE(t::RunUntil([&] { return ups == k; })) << "release " << k;
        }
        dlg.EndDialog(ui::IDOK);
    });
    d.DoModal();
    ASSERT_TRUE(script.Problems().empty()) << script.Problems().front();
    int released = 0, late = 0;
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        if (order[i] != "released")
            continue;
        ++released;
        if (order[i + 1] != "up")
            ++late;
    }
    EXPECT_EQ(released, kPresses);
    EXPECT_EQ(late, 0) << "of " << released << " releases, " << late
                       << " waited behind a tick that went out after they were made";
}

// The round trip costs a wake-up of the server and of two threads of the program: a screen
// left alone makes none for its ticks; one the operator is at work on (a button held down)
// makes them again.
TEST(WindowSystemInput, TicksMakeRoundTripsOnlyWhileTheOperatorIsAtWork)
{
    XTestPointer pointer;
    ASSERT_TRUE(pointer.Ready()) << "no X display with the test extension";
    TestDialog d;
    int ticks = 0;
    d.onTimer = [&](int) { ++ticks; };
    d.onInit = [&] { d.SetTimer(1, 10); };
    int idleTicks = 0, idleTrips = 0, heldTicks = 0, heldTrips = 0;
    t::ModalScript script;
    script.On(d.TemplateId(), [&](ui::Dialog& dlg) {
        QWidget* window = t::WindowWidget(dlg);
        ASSERT_TRUE(t::RunUntil([&] { return window->windowHandle()->isExposed(); }));
        const t::Rect r = t::ControlRect(dlg, kJogButton);
        const QPoint centre = window->mapToGlobal(QPoint(r.x + r.width / 2, r.y + r.height / 2));
        pointer.MoveTo(centre.x(), centre.y());
        t::RunFor(2500);  // no input for longer than an operator at work pauses

        int ticks0 = ticks;
        unsigned trips0 = ui::detail::RoundTripsToWindowSystem();
        t::RunFor(500);
        idleTicks = ticks - ticks0;
        idleTrips = static_cast<int>(ui::detail::RoundTripsToWindowSystem() - trips0);

        pointer.Button(true);
        t::RunFor(100);
        ticks0 = ticks;
        trips0 = ui::detail::RoundTripsToWindowSystem();
        t::RunFor(500);
        heldTicks = ticks - ticks0;
        heldTrips = static_cast<int>(ui::detail::RoundTripsToWindowSystem() - trips0);
        pointer.Button(false);
        dlg.EndDialog(ui::IDOK);
    });
    d.DoModal();
    ASSERT_TRUE(script.Problems().empty()) << script.Problems().front();
    EXPECT_GT(idleTicks, 10);
    EXPECT_EQ(idleTrips, 0) << "in " << idleTicks << " ticks with nobody at the panel";
    EXPECT_GT(heldTicks, 10);
    EXPECT_GE(heldTrips, heldTicks - 1) << "in " << heldTicks << " ticks with a button held";
}

}  // namespace
}  // namespace uitest
