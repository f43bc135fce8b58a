// Window timer ticks at the lowest priority. A timer that falls due only marks its tick due
// (ticks of one timer that fall due while the program is busy merge into that one mark);
// due ticks are handed out one at a time, each only when the event loop has turned a few
// times with no input and no painting seen by the mouse hook. So a click or a key waits at
// most for the handler under way, never behind a row of overdue ticks.
//
// The wait is bounded: a tick held back by input for a whole period of its timer goes out
// after a few turns of the loop whatever input comes meanwhile, so a held jog with the
// pointer moving never stops a screen's polling for longer than one period. (The period is
// counted from when the tick fell due or the last tick handler returned, whichever is later:
// time spent in a handler is not time input held the tick back, and input that came during
// the handler gets its quiet turns after it as before.) And it costs nothing while it lasts: after
// input the queue sleeps a few milliseconds (or until the first tick's bound) instead of
// turning the loop again at once.
//
// A handler that runs several transactions lets input run between them (Dialog::LetInputRun);
// ticks are held meanwhile at that level of event loops, so no other handler's transaction
// starts there ahead of the rest of the one under way.
//
// Quiet turns are not enough on their own: a button released a moment ago may be made by the
// window system and on its way to the program while the loop turns quietly. So before a quiet
// tick goes out, and before a handler that lets input run starts its next transaction, one
// round trip to the window system (InputFromWindowSystem, windowsystem.cpp) brings in and
// hands out whatever input it has made by then. It is made while the operator is at work;
// a panel left alone only hands out what has reached it.
#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <vector>

#include "ui/internal.h"
#include "ui/window.h"

namespace ui::detail {

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Quiet turns of the event loop before a tick goes out: one for the platform to read the
// raw input and make window-system events of it, one to hand those out, one spare. (On X
// with a single turn, a jog release waited behind a tick's transaction at p99 in the
// operator-latency benchmark; with three it waits only for the handler under way.) A tick
// at its bound waits for as many turns, quiet or not, so input already read still goes first.
constexpr int kQuietTurns = 3;
// After input or painting the queue looks again this much later, not at the next turn: a
// due tick behind continuous input costs a wake-up every few milliseconds, not a busy loop.
constexpr Ms kSettle{2};

class TickQueue {
public:
    void Due(DialogWindow* window, int timerId, int periodMs)
    {
        due_.push_back({window, timerId, Clock::now(), Ms(std::max(periodMs, 1))});
        WakeIn(Ms(0));
    }

    void NoteInputOrPaint() { ++inputSerial_; }

    void Hold() { holdLevels_.push_back(LoopLevel()); }
    void Release()
    {
        if (!holdLevels_.empty())
            holdLevels_.pop_back();
        if (!due_.empty())
            WakeIn(Ms(0));
    }

    void HandlerReturned()
    {
        lastReturn_ = Clock::now();
        if (!due_.empty())
            WakeIn(Ms(0));
    }

private:
    struct Entry {
        QPointer<DialogWindow> window;
        int timerId;
        Clock::time_point dueAt;
        Ms period;
    };

    // Looks at the queue again after `delay` (0: at the next turn of the event loop), or
    // sooner when a look is already due sooner.
    void WakeIn(Ms delay)
    {
        if (qApp == nullptr)
            return;
        if (timer_.isNull()) {
            timer_ = new QTimer(qApp);
            timer_->setSingleShot(true);
            timer_->setTimerType(Qt::PreciseTimer);
            QObject::connect(timer_, &QTimer::timeout, qApp, [this] { OnWake(); });
        }
        const int ms = static_cast<int>(delay.count());
        if (timer_->isActive() && timer_->remainingTime() <= ms)
            return;
        timer_->start(ms);
    }

    bool InputOrPaintSeen()
    {
        const bool seen = inputSerial_ != checkedSerial_;
        checkedSerial_ = inputSerial_;
        return seen;
    }

    static int LoopLevel() { return QThread::currentThread()->loopLevel(); }

    void OnWake()
    {
        if (!holdLevels_.empty() && LoopLevel() <= holdLevels_.back()) {
            return;  // Release looks again
        }
        if (syncLevel_ == LoopLevel())
            return;  // woken by the round trip under way at this level: the look goes on after it
        const bool input = InputOrPaintSeen();
        quietTurns_ = input ? 0 : quietTurns_ + 1;
        ++turns_;
        const Clock::time_point now = Clock::now();

        // The first due tick whose handler is not running, and the first one at its bound
        // (held back a whole period); a tick of a timer whose handler is still under way
        // waits for it to return. Positions, not iterators: erasing inside a deque moves the
        // entries, while the positions already noted lie before the one erased.
        constexpr std::size_t kNone = static_cast<std::size_t>(-1);
        std::size_t first = kNone;
        std::size_t bound = kNone;
        Clock::time_point nextBound = Clock::time_point::max();
        for (std::size_t i = 0; i < due_.size();) {
            const Entry& e = due_[i];
            DialogWindow* w = e.window.data();
            const DialogWindow::TickState state =
                w == nullptr ? DialogWindow::TickState::Gone : w->Tick(e.timerId);
            if (state == DialogWindow::TickState::Gone) {
                due_.erase(due_.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            if (state == DialogWindow::TickState::Ready) {
                if (first == kNone)
                    first = i;
                const Clock::time_point at = std::max(e.dueAt, lastReturn_) + e.period;
                if (at <= now && bound == kNone)
                    bound = i;
                nextBound = std::min(nextBound, at);
            }
            ++i;
        }
        if (first == kNone)
            return;  // only busy handlers' ticks: HandlerReturned wakes us

        if (quietTurns_ >= kQuietTurns) {
            DeliverUnlessInputCame();
        } else if (bound != kNone && turns_ >= kQuietTurns) {
            Deliver(bound);
        } else if (input && bound == kNone) {
            const auto untilBound = std::chrono::ceil<Ms>(nextBound - now);
            WakeIn(std::min(kSettle, std::max(untilBound, Ms(0))));
        } else {
            WakeIn(Ms(0));
        }
    }

    // A quiet tick goes out only when the round trip finds no input waiting at the window
    // system: input it brings in is handed out first, and the tick waits for quiet turns
    // again. Whatever ran meanwhile may have changed the queue, so it is looked at anew.
    void DeliverUnlessInputCame()
    {
        const int outer = syncLevel_;
        syncLevel_ = LoopLevel();
        InputFromWindowSystem();
        syncLevel_ = outer;
        if (InputOrPaintSeen()) {
            quietTurns_ = 0;
            WakeIn(Ms(0));
            return;
        }
        for (std::size_t i = 0; i < due_.size(); ++i) {
            DialogWindow* w = due_[i].window.data();
            if (w != nullptr && w->Tick(due_[i].timerId) == DialogWindow::TickState::Ready) {
                Deliver(i);
                return;
            }
        }
        WakeIn(Ms(0));  // ticks gone or busy meanwhile; the gone are dropped at the next look
    }

    void Deliver(std::size_t index)
    {
        DialogWindow* w = due_[index].window.data();
        const int timerId = due_[index].timerId;
        due_.erase(due_.begin() + static_cast<std::ptrdiff_t>(index));
        quietTurns_ = 0;
        turns_ = 0;
        w->DeliverTimer(timerId);  // may nest event loops; the queue may change
        if (!due_.empty())
            WakeIn(Ms(0));
    }

    std::deque<Entry> due_;
    QPointer<QTimer> timer_;
    unsigned inputSerial_ = 0;
    unsigned checkedSerial_ = 0;
    Clock::time_point lastReturn_{};  // when the last tick handler returned
    int quietTurns_ = 0;              // turns in a row with no input or painting seen
    int turns_ = 0;                   // turns since the last tick went out
    std::vector<int> holdLevels_;     // the event-loop levels that hold the ticks, innermost last
    int syncLevel_ = -1;              // the event-loop level of the round trip under way
};

TickQueue& Ticks()
{
    static TickQueue queue;
    return queue;
}

}  // namespace

void TickDue(DialogWindow* window, int timerId, int periodMs)
{
    Ticks().Due(window, timerId, periodMs);
}
void TickHandlerReturned()
{
    Ticks().HandlerReturned();
}
void NoteInputOrPaint()
{
    Ticks().NoteInputOrPaint();
}
void HoldTicks()
{
    Ticks().Hold();
}
void ReleaseTicks()
{
    Ticks().Release();
}

}  // namespace ui::detail
