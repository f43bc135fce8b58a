// Timer ticks behind continuous input: a held button with the pointer moving on it while the
// window repaints on every turn of the event loop. Ticks wait for input, but never longer
// than about one period: the screen's polling goes on while the operator holds a jog.
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestmouse.h>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/ui/fixture.h"

namespace uitest {
namespace {

namespace t = ui::testing;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Moves the pointer with the left button held, through the window system as a real move
// comes, to `x` within the control, and repaints the whole window.
void MoveHeldAndRepaint(ui::Dialog& d, int id, int x)
{
    QWidget* window = t::WindowWidget(d);
    const t::Rect r = t::ControlRect(d, id);
    const QPointF local(r.x + 2 + x % (r.width - 4), r.y + r.height / 2);
    static int stamp = 1000000;
    qt_handleMouseEvent(window->windowHandle(), local, window->mapToGlobal(local), Qt::LeftButton,
                        Qt::NoButton, QEvent::MouseMove, Qt::NoModifier, ++stamp);
    window->repaint();
}

TEST(DialogTimers, TicksGoOnWithinAboutAPeriodWhileInputNeverStops)
{
    constexpr int kPeriodMs = 100;
    constexpr int kFloodMs = 1500;
    TestDialog d;
    std::vector<Clock::time_point> ticks;
    d.onTimer = [&](int) { ticks.push_back(Clock::now()); };
    d.onInit = [&] { d.SetTimer(1, kPeriodMs); };
    int moves = 0;
    Clock::time_point floodStart{}, floodEnd{};
    t::ModalScript script;
    script.On(d.TemplateId(), [&](ui::Dialog& dlg) {
        EXPECT_TRUE(t::RunUntil([&] { return ticks.size() >= 2; }));
        t::Press(dlg, kJogButton);
        // The flood: a move with the button held and a repaint on every turn of the loop.
        QTimer flood;
        flood.setInterval(0);
        QObject::connect(&flood, &QTimer::timeout,
                         [&] { MoveHeldAndRepaint(dlg, kJogButton, ++moves); });
        floodStart = Clock::now();
        flood.start();
        t::RunFor(kFloodMs);
        flood.stop();
        floodEnd = Clock::now();
        t::Release(dlg, kJogButton);
        dlg.EndDialog(ui::IDOK);
    });
    d.DoModal();
    ASSERT_TRUE(script.Problems().empty()) << script.Problems().front();
    ASSERT_GT(moves, 100);
    // The longest time without a tick while the flood lasted, its ends included.
    Clock::duration longest{};
    Clock::time_point last = floodStart;
    for (const Clock::time_point at : ticks) {
        if (at <= floodStart)
            continue;
        if (at > floodEnd)
            break;
        longest = std::max(longest, at - last);
        last = at;
    }
    longest = std::max(longest, floodEnd - last);
    RecordProperty("longest_gap_ms",
                   static_cast<int>(std::chrono::duration_cast<milliseconds>(longest).count()));
    // A tick goes out once it is overdue by its period: gaps of about two periods. Five
    // leave room for a loaded machine; a starved timer shows the whole flood.
    EXPECT_LT(std::chrono::duration_cast<milliseconds>(longest).count(), 5 * kPeriodMs)
        << ticks.size() << " ticks, " << moves << " moves";
}

}  // namespace
}  // namespace uitest

namespace uitest {
namespace {

// A handler of several transactions lets the input that came meanwhile run between them: a
// click queued during its first "transaction" runs before the second starts, while no other
// timer's tick gets in; a dialog ended by that input stops the handler.
TEST(DialogTimers, InputRunsBetweenTheTransactionsOfOneHandler)
{
    constexpr int kSlow = 1;
    constexpr int kFast = 2;
    constexpr milliseconds kTransaction{120};
    TestDialog d;
    std::vector<std::string> order;
    bool stopped = false;
    d.Bind(kOpenInner, [&] { order.push_back("click"); });
    d.Bind(ui::IDCANCEL, [&] {
        order.push_back("cancel");
        d.EndDialog(ui::IDCANCEL);
    });
    d.onInit = [&] {
        d.SetTimer(kSlow, 50);
        d.SetTimer(kFast, 10);
    };
    int slowTicks = 0;
    d.onTimer = [&](int id) {
        if (id == kFast) {
            order.push_back("fast");
            return;
        }
        ++slowTicks;
        if (slowTicks == 1) {
            order.push_back("first");
            t::Post([&] { t::Click(d, kOpenInner); });  // comes while the line is busy
            std::this_thread::sleep_for(kTransaction);  // longer than the fast timer's period
            if (!d.LetInputRun())
                return;
            order.push_back("second");
            for (int k = 0; k < 5; ++k) {  // more transactions, each past the fast period
                std::this_thread::sleep_for(kTransaction / 4);
                if (!d.LetInputRun())
                    return;
            }
            order.push_back("done");
        } else if (slowTicks == 2) {
            t::Post([&] { t::Click(d, ui::IDCANCEL); });
            std::this_thread::sleep_for(kTransaction);
            stopped = !d.LetInputRun();
            order.push_back("last");
        }
    };
    d.DoModal();
    const auto at = [&](const std::string& what) {
        return std::find(order.begin(), order.end(), what) - order.begin();
    };
    ASSERT_LT(at("second"), static_cast<long>(order.size()));
    EXPECT_EQ(at("click"), at("first") + 1);  // no fast tick between
    EXPECT_EQ(at("second"), at("click") + 1);
    EXPECT_EQ(at("done"), at("second") + 1);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(at("last"), at("cancel") + 1);
}

// A run asked to end gets no more ticks, also while event loops above its own still turn:
// here a handler ends the run and goes on turning the loop (as a message box it opened
// would), with input ending the run between the transactions of another handler as well.
// None of the dialog's timers runs a handler for the closed dialog meanwhile.
TEST(DialogTimers, NoTickForARunThatHasBeenAskedToEnd)
{
    for (const bool byInput : {false, true}) {
        SCOPED_TRACE(byInput ? "ended by a click between two transactions" : "ended by a handler");
        TestDialog d;
        bool ended = false;
        std::vector<int> ticksAfterEnd;
        d.Bind(ui::IDCANCEL, [&] {
            ended = true;
            d.EndDialog(ui::IDCANCEL);
        });
        d.onInit = [&] {
            d.SetTimer(1, 30);
            d.SetTimer(2, 10);
            d.SetTimer(3, 10);
        };
        d.onTimer = [&](int id) {
            if (ended) {
                ticksAfterEnd.push_back(id);
                return;
            }
            if (id != 1)
                return;
            if (byInput) {
                t::Post([&] { t::Click(d, ui::IDCANCEL); });
                std::this_thread::sleep_for(milliseconds(40));  // a transaction
                if (d.LetInputRun())
                    return;
            } else {
                ended = true;
                d.EndDialog(ui::IDCANCEL);
            }
            t::RunFor(300);  // the loop turns on above the ended run: thirty periods
        };
        EXPECT_EQ(d.DoModal(), ui::IDCANCEL);
        EXPECT_TRUE(ended);
        EXPECT_TRUE(ticksAfterEnd.empty())
            << ticksAfterEnd.size() << " ticks, the first of timer " << ticksAfterEnd.front();
    }
}

}  // namespace
}  // namespace uitest
