// Input the window system has made, handed out before the program starts something new.
//
// A button released a moment ago may already be made by the X server and on its way to the
// program: in the connection, or read by the platform's reader thread but not yet passed to
// the event loop. A reply to a request (a plain round trip) comes after the event on the
// connection, but the event still waits for the reader thread, which a busy machine may not
// run for milliseconds. So the round trip here goes through the event stream itself: the
// program sends a message to its own window, and the server puts it behind every event it
// made before. The platform hands events out in the order they came, so when the message has
// come back, every input event made before it has been handed out too.
//
// The round trip wakes the server and two threads of the program; a screen polling every
// 100 ms would pay that many times a second while nobody touches the panel. So it is made
// while the operator is at work (input in the last two seconds, or a mouse button held down)
// or when something is on the connection unread. Otherwise the loop hands out what is queued
// and no more: the first input after a pause goes ahead of a tick when it has reached the
// program, as the quiet turns before a tick make sure (ticks.cpp), but not while the server or
// the reader thread is still on it.
//
// Where the program has no X connection (another platform, or none on screen), one plain
// round trip and a short turn of the loop do what they can.
#include <QAbstractNativeEventFilter>
#include <sys/ioctl.h>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ui/internal.h"

namespace ui::detail {

namespace {

// How long the loop turns, without an X connection, while input that a plain round trip
// brought in reaches the event loop (the platform reads the connection on a thread of its
// own).
constexpr int kHandOverMs = 1;
// How long the message may take to come back before the program goes on without it: far
// beyond a round trip (well under a millisecond), short enough that a stalled server does
// not hold the screens' polling.
constexpr int kMarkLimitMs = 100;
// Input this recent means the operator is at work: a release, the next click or key follows
// within it. Longer than the pause between the clicks of a run, short enough that a panel
// left alone soon stops paying for the round trip.
constexpr std::chrono::seconds kAtWork{2};

std::chrono::steady_clock::time_point& LastInput()
{
    static std::chrono::steady_clock::time_point at{};
    return at;
}

bool OperatorAtWork()
{
    return QGuiApplication::mouseButtons() != Qt::NoButton ||
           std::chrono::steady_clock::now() - LastInput() < kAtWork;
}

// Bytes the server has sent that nobody has read yet (an error counts as some).
bool Unread(xcb_connection_t* c)
{
    int bytes = 0;
    return ioctl(xcb_get_file_descriptor(c), FIONREAD, &bytes) != 0 || bytes > 0;
}

// The program's X connection where it has one.
xcb_connection_t* Connection()
{
    auto* x11 = qGuiApp == nullptr ? nullptr
                                   : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 == nullptr ? nullptr : x11->connection();
}

// A window of the program's own that the server knows (the message goes to its creator).
xcb_window_t OwnWindow()
{
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
        if (w->handle() != nullptr)
            return static_cast<xcb_window_t>(w->winId());
    }
    return XCB_WINDOW_NONE;
}

class EventMark : public QAbstractNativeEventFilter {
public:
    // Sends the next mark; false when there is no X connection or no window to send it to.
    bool Send()
    {
        xcb_connection_t* c = Connection();
        const xcb_window_t window = OwnWindow();
        if (c == nullptr || window == XCB_WINDOW_NONE || !Install(c))
            return false;
        xcb_client_message_event_t mark;
        std::memset(&mark, 0, sizeof mark);
        mark.response_type = XCB_CLIENT_MESSAGE;
        mark.format = 32;
        mark.window = window;
        mark.type = atom_;
        mark.data.data32[0] = ++sent_;
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&mark));
        xcb_flush(c);
        return true;
    }

    bool Back() const { return back_ == sent_; }
    unsigned Sent() const { return sent_; }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (atom_ == XCB_ATOM_NONE || type != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* mark = static_cast<const xcb_client_message_event_t*>(message);
        if (mark->type != atom_)
            return false;
        back_ = mark->data.data32[0];
        return true;  // ours: the platform need not look at it
    }

private:
    // The mark's name on the server, and the filter that sees it come back, once.
    bool Install(xcb_connection_t* c)
    {
        if (atom_ != XCB_ATOM_NONE)
            return true;
        static const char kName[] = "BREVIK_INPUT_MARK";
        xcb_intern_atom_reply_t* reply =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof kName - 1, kName), nullptr);
        if (reply == nullptr)
            return false;
        atom_ = reply->atom;
        std::free(reply);
        QCoreApplication::instance()->installNativeEventFilter(this);
        return true;
    }

    xcb_atom_t atom_ = XCB_ATOM_NONE;
    uint32_t sent_ = 0;
    uint32_t back_ = 0;
};

EventMark& Mark()
{
    static EventMark mark;
    return mark;
}

// Turns the event loop, handing out what comes, until `done` or `limitMs` have passed.
template <typename Done>
void TurnUntil(Done done, int limitMs)
{
    QTimer limit;
    limit.setSingleShot(true);
    limit.setTimerType(Qt::PreciseTimer);
    bool over = false;
    QObject::connect(&limit, &QTimer::timeout, [&over] { over = true; });
    limit.start(limitMs);
    while (!over && !done())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

}  // namespace

void NoteOperatorInput()
{
    LastInput() = std::chrono::steady_clock::now();
}

unsigned RoundTripsToWindowSystem()
{
    return Mark().Sent();
}

void InputFromWindowSystem()
{
    xcb_connection_t* c = Connection();
    if (c != nullptr && !OperatorAtWork() && !Unread(c)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    EventMark& mark = Mark();
    if (mark.Send()) {
        TurnUntil([&mark] { return mark.Back(); }, kMarkLimitMs);
        // The events that came with the mark were taken in; input among them is handed to the
        // widgets at the next turn.
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return;
    }
    QGuiApplication::sync();
    TurnUntil([] { return false; }, kHandOverMs);
}

}  // namespace ui::detail
