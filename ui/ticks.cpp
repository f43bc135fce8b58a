// Window timer ticks at the lowest priority. A timer that falls due only marks its tick due
// (ticks of one timer that fall due while the program is busy merge into that one mark);
// due ticks are handed out one at a time, each only when the event loop has turned with no
// input and no painting waiting. So a click or a key waits at most for the handler under
// way, never behind a row of overdue ticks.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <qpa/qwindowsysteminterface.h>

#include "ui/internal.h"
#include "ui/window.h"

namespace ui::detail {

namespace {

// Quiet turns of the event loop before a tick goes out: one for the platform to turn the
// raw input it has read into window-system events, one to hand those out, one spare. (On X
// with a single turn, a jog release waited behind a tick's transaction at p99 in the
// operator-latency benchmark; with three it waits only for the handler under way.)
constexpr int kQuietTurns = 3;

class TickQueue {
public:
    void Due(DialogWindow* window, int timerId) {
        due_.push_back({window, timerId});
        Turn();
    }

    void NoteInputOrPaint() { ++inputSerial_; }

    void Turn() {
        if (qApp == nullptr) return;
        if (timer_.isNull()) {
            timer_ = new QTimer(qApp);
            timer_->setSingleShot(true);
            timer_->setInterval(0);  // one turn of the event loop
            QObject::connect(timer_, &QTimer::timeout, qApp, [this] { OnTurn(); });
        }
        if (!timer_->isActive()) timer_->start();
    }

private:
    struct Entry {
        QPointer<DialogWindow> window;
        int timerId;
    };

    bool InputOrPaintWaiting() {
        const bool seen = inputSerial_ != checkedSerial_;
        checkedSerial_ = inputSerial_;
        return seen || QWindowSystemInterface::windowSystemEventsQueued() > 0;
    }

    void OnTurn() {
        if (InputOrPaintWaiting()) {
            quietTurns_ = 0;
        } else {
            ++quietTurns_;
        }
        if (quietTurns_ < kQuietTurns) {
            if (!due_.empty()) Turn();
            return;
        }
        // The first due tick whose handler is not running goes out; a tick of a timer
        // whose handler is still under way waits for it to return.
        for (auto it = due_.begin(); it != due_.end();) {
            DialogWindow* w = it->window.data();
            const DialogWindow::TickState state = w == nullptr ? DialogWindow::TickState::Gone
                                                               : w->Tick(it->timerId);
            if (state == DialogWindow::TickState::Gone) {
                it = due_.erase(it);
            } else if (state == DialogWindow::TickState::Busy) {
                ++it;
            } else {
                const int timerId = it->timerId;
                due_.erase(it);
                quietTurns_ = 0;
                w->DeliverTimer(timerId);  // may nest event loops; the queue may change
                if (!due_.empty()) Turn();
                return;
            }
        }
        // Only busy handlers' ticks are left: the next turn comes when one returns.
    }

    std::deque<Entry> due_;
    QPointer<QTimer> timer_;
    unsigned inputSerial_ = 0;
    unsigned checkedSerial_ = 0;
    int quietTurns_ = 0;
};

TickQueue& Ticks() {
    static TickQueue queue;
    return queue;
}

}  // namespace

void TickDue(DialogWindow* window, int timerId) { Ticks().Due(window, timerId); }
void TickHandlerReturned() { Ticks().Turn(); }
void NoteInputOrPaint() { Ticks().NoteInputOrPaint(); }

}  // namespace ui::detail
