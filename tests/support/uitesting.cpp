/*
 * Drives dialogs from test code with synthetic mouse and key events, reads back what their
 * controls show, and answers modal runs and message boxes through hooks. Mouse helpers find a
 * point from a control id and send it through SendMouse, and all clicks share the counter g_stamp,
 * whose steps decide whether two presses make a double click. Key helpers end in SendKey, which
 * relies on the focus being set beforehand. ModalScript and MessageBoxRecorder install hooks when
 * made and put the earlier ones back when destroyed, so overlapping ones must be destroyed in
 * reverse order of their making.
 */
#include "tests/support/uitesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPointingDevice>
#include <QPushButton>
#include <QStyleHints>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestmouse.h>
#include <map>

#include "ui/internal.h"
#include "ui/window.h"

// Mouse input goes in through qt_handleMouseEvent, the entry for window-system mouse input
// that Qt's test library declares and drives (qtestmouse.h): events take the whole way an
// operator's do (modal blocking, double-click detection, the grab of the pressed widget).

namespace ui::testing {

namespace {

constexpr int kPollMs = 5;
constexpr int kOffDistance = 8;  // pixels beyond a control's edge for "off the control"

// An unknown id ends the whole test program through qFatal, so callers use the returned widget
// without a null check.
QWidget* Require(const Dialog& d, int id)
{
    QWidget* w = ControlWidget(d, id);
    if (w == nullptr)
        qFatal("dialog %d has no control %d", d.TemplateId(), id);
    return w;
}

// Makes sure the window exists as a platform window, so events can go through it.
QWindow* Handle(Dialog& d)
{
    QWidget* w = d.Window();
    // windowHandle is null until the native window has been created, and asking for winId forces
    // that creation.
    if (w->windowHandle() == nullptr)
        w->winId();
    return w->windowHandle();
}

QPoint Centre(const Dialog& d, int id)
{
    QWidget* w = Require(d, id);
    return w->mapTo(d.Window(), w->rect().center());
}

// A point just outside the control, inside the window where there is room.
QPoint Outside(const Dialog& d, int id)
{
    QWidget* w = Require(d, id);
    const QRect r = w->geometry();
    const int windowWidth = d.Window()->width();
    // Tries right, then left, then below. A control at x 10 with width 50 has its right edge at
    // 59, so the first choice is x 67. In a window 65 wide that does not fit, and the left side
    // gives x 2. The point below is used without checking the window's height.
    if (r.right() + kOffDistance < windowWidth)
        return {r.right() + kOffDistance, r.center().y()};
    if (r.left() - kOffDistance >= 0)
        return {r.left() - kOffDistance, r.center().y()};
    return {r.center().x(), r.bottom() + kOffDistance};
}

// Event time stamps: a fresh click comes well after the last one, so that two clicks in a
// row never make a double click; the second press of DoubleClick comes at once.
int g_stamp = 1;

enum class Timing { Fresh, Next };

// buttons is the state after the event: LeftButton for a press or a move with the button held,
// NoButton for a release. The button that changed is worked out from the type, and a move has
// none.
void SendMouse(Dialog& d, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons,
               Timing timing = Timing::Next)
{
    QWindow* window = Handle(d);
    // Stamps count in milliseconds and do not follow the real clock. With a double-click interval
    // of 400 and g_stamp at 1, a fresh press gets 501 and its release 502. The next fresh press
    // gets 1002, which is 501 after the first and so too late for a double click.
    g_stamp += timing == Timing::Fresh
                   ? QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100
                   : 1;
    const QPointF local(pos);
    const QPointF global(d.Window()->mapToGlobal(pos));
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    qt_handleMouseEvent(window, local, global, buttons, button, type, Qt::NoModifier, g_stamp);
}

void SendKey(Dialog& d, int key, const QString& text, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    // Keys go to the platform window, and Qt passes them on to the widget that has the focus.
    // sendEvent is synchronous: a modal run opened by the key press has ended before the release
    // is sent.
    QWindow* window = Handle(d);
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QCoreApplication::sendEvent(window, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QCoreApplication::sendEvent(window, &release);
}

// Both cases of a letter map to one key, so 'c' and 'C' give Key_A + 2. The case travels in the
// event's text and in the Shift modifier that TypeKeys adds. A character beyond ASCII gets
// Key_unknown but still arrives through the text.
int KeyFor(QChar c)
{
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        return Qt::Key_A + (c.unicode() - 'a');
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        return Qt::Key_A + (c.unicode() - 'A');
    if (c.unicode() < 0x80)
        return c.unicode();  // digits, blank and signs map to themselves
    return Qt::Key_unknown;
}

}  // namespace

std::vector<Dialog*> RunningDialogs()
{
    return detail::RunningDialogs();
}

Dialog* TopDialog()
{
    const auto& r = detail::RunningDialogs();
    return r.empty() ? nullptr : r.back();
}

Dialog* FindDialog(int templateId)
{
    const auto& r = detail::RunningDialogs();
    for (auto it = r.rbegin(); it != r.rend(); ++it) {
        if ((*it)->TemplateId() == templateId)
            return *it;
    }
    return nullptr;
}

void RunFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// done must stand being called repeatedly: once before the loop, about every kPollMs inside it,
// and once more after it if it had not held. With a time-out of 0 and a condition that stays
// false, it runs three times and the result is false.
bool RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer poll;
    bool met = false;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            met = true;
            loop.quit();
        } else if (clock.elapsed() >= timeoutMs) {
            loop.quit();
        }
    });
    poll.start(kPollMs);
    loop.exec();
    return met || done();
}

void Post(std::function<void()> action)
{
    QTimer::singleShot(0, qApp, std::move(action));
}

QWidget* ControlWidget(const Dialog& d, int id)
{
    return d.Window()->Control(id);
}
QWidget* WindowWidget(const Dialog& d)
{
    return d.Window();
}

Rect ControlRect(const Dialog& d, int id)
{
    const QRect r = Require(d, id)->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

Rect ClientRect(const Dialog& d)
{
    return {0, 0, d.Window()->width(), d.Window()->height()};
}

Units BaseUnits(const Dialog& d)
{
    const auto u = d.Window()->Units();
    return {u.x, u.y};
}

bool IsEnabled(const Dialog& d, int id)
{
    return Require(d, id)->isEnabled();
}
bool IsShown(const Dialog& d, int id)
{
    // isHidden asks whether the control itself was hidden. isVisible would also be false while the
    // window around it is not showing.
    return !Require(d, id)->isHidden();
}

bool IsDefaultButton(const Dialog& d, int id)
{
    // Called only for its check, so a mistyped id stops the test program instead of reading as
    // "not the default button".
    Require(d, id);
    return d.Window()->DefaultButtonId() == id;
}

std::string DisplayedText(const Dialog& d, int id)
{
    QWidget* w = Require(d, id);
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text().toStdString();
    // displayText follows the echo mode: a password field gives its mask characters here, not the
    // text typed. Widgets of other kinds than those tested in this method give an empty string.
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->displayText().toStdString();
    if (auto* p = qobject_cast<QPlainTextEdit*>(w))
        return p->toPlainText().toStdString();
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text().toStdString();
    return {};
}

std::string ShownHint()
{
    return detail::ShownHint();
}

// Walks Qt's focus chain, which is a ring, from the first focusable entry of Controls() until it
// comes back there. The widget that has the focus now plays no part. Only the focus policy is
// tested, so a disabled or hidden control is listed too. With no focusable control the result is
// empty.
std::vector<int> TabOrder(const Dialog& d)
{
    std::vector<int> ids;
    DialogWindow* window = d.Window();
    QWidget* first = nullptr;
    for (QWidget* w : window->Controls()) {
        if (w->focusPolicy() != Qt::NoFocus) {
            first = w;
            break;
        }
    }
    for (QWidget* w = first; w != nullptr;) {
        ids.push_back(window->ControlId(w));
        w = w->nextInFocusChain();
        // The chain also holds widgets that are not controls of the dialog, such as the window
        // itself. They are stepped over along with controls that take no focus.
        while (w != nullptr && w != first &&
               (window->ControlId(w) == DialogWindow::kNotAControl ||
                w->focusPolicy() == Qt::NoFocus)) {
            w = w->nextInFocusChain();
        }
        if (w == first)
            break;
    }
    return ids;
}

void Press(Dialog& d, int id)
{
    SendMouse(d, QEvent::MouseButtonPress, Centre(d, id), Qt::LeftButton, Timing::Fresh);
}
void Release(Dialog& d, int id)
{
    SendMouse(d, QEvent::MouseButtonRelease, Centre(d, id), Qt::NoButton);
}
void MoveOff(Dialog& d, int id)
{
    SendMouse(d, QEvent::MouseMove, Outside(d, id), Qt::LeftButton);
}
void ReleaseOff(Dialog& d, int id)
{
    SendMouse(d, QEvent::MouseButtonRelease, Outside(d, id), Qt::NoButton);
}

// Everything that needs the dialog or g_stamp is settled here, because Queue may run on another
// thread. The position is fixed too, so a window moved after this point is not followed.
QueuedClick::QueuedClick(Dialog& d, int id) : window_(Handle(d))
{
    const QPoint at = Centre(d, id);
    const QPoint global = d.Window()->mapToGlobal(at);
    x_ = at.x();
    y_ = at.y();
    globalX_ = global.x();
    globalY_ = global.y();
    // The same gap as a fresh press in SendMouse. From g_stamp 1 and an interval of 400, the press
    // is to use 501 and the release 502, and the 2 added below moves the counter to 503, past
    // both.
    g_stamp += QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100;
    stamp_ = static_cast<unsigned long>(g_stamp);
    g_stamp += 2;
    // Qt makes its core pointer on first use, as a child of the application: made here, on
    // the interface thread, before any click is queued.
    QPointingDevice::primaryPointingDevice();
}

void QueuedClick::Queue() const
{
    // Queued into the interface thread's event loop, which hands it out in its turn; there it
    // takes the window-system way as every other click does.
    const QPointF local(x_, y_);
    const QPointF global(globalX_, globalY_);
    const int stamp = static_cast<int>(stamp_);
    QWindow* window = window_;
    // The lambda holds copies, so the QueuedClick may be gone by the time it runs. The window is
    // the call's context object: the lambda runs on the window's thread, and it is dropped if the
    // window is destroyed first. The window must still exist when Queue is called.
    QMetaObject::invokeMethod(
        window,
        [window, local, global, stamp] {
            qt_handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                QEvent::MouseButtonPress, Qt::NoModifier, stamp);
            qt_handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton,
                                QEvent::MouseButtonRelease, Qt::NoModifier, stamp + 1);
        },
        Qt::QueuedConnection);
}

void Click(Dialog& d, int id)
{
    QPointer<QWidget> window(d.Window());
    Press(d, id);
    // The press alone may end the dialog or destroy its window, and then there is nothing left to
    // release on. The window is tested first, so d is used only while its window still exists.
    if (window.isNull() || !d.IsRunning())
        return;
    Release(d, id);
}

void PressMoveOffRelease(Dialog& d, int id)
{
    Press(d, id);
    MoveOff(d, id);
    ReleaseOff(d, id);
}

void DoubleClick(Dialog& d, int id)
{
    // The second press becomes the double-click on its way through Qt.
    const QPoint at = Centre(d, id);
    SendMouse(d, QEvent::MouseButtonPress, at, Qt::LeftButton, Timing::Fresh);
    SendMouse(d, QEvent::MouseButtonRelease, at, Qt::NoButton);
    // Timing::Next puts this press 2 after the first one, for example 503 after 501, well inside
    // the double-click interval.
    SendMouse(d, QEvent::MouseButtonPress, at, Qt::LeftButton);
    SendMouse(d, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

void PressKey(Dialog& d, Key key)
{
    switch (key) {
    case Key::Enter:
        // Qt's Key_Return is the main Enter key, while Key_Enter stands for the one on the keypad.
        SendKey(d, Qt::Key_Return, QStringLiteral("\r"));
        break;
    case Key::Escape:
        SendKey(d, Qt::Key_Escape, QString(QChar(0x1b)));
        break;
    case Key::Space:
        SendKey(d, Qt::Key_Space, QStringLiteral(" "));
        break;
    case Key::Tab:
        SendKey(d, Qt::Key_Tab, QStringLiteral("\t"));
        break;
    case Key::BackTab:
        // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the Shift modifier still
        // set.
        SendKey(d, Qt::Key_Backtab, QString(), Qt::ShiftModifier);
        break;
    case Key::F1:
        SendKey(d, Qt::Key_F1, QString());
        break;
    case Key::Backspace:
        SendKey(d, Qt::Key_Backspace, QString(QChar(0x08)));
        break;
    }
}

void PressEnter(Dialog& d)
{
    PressKey(d, Key::Enter);
}
void PressEscape(Dialog& d)
{
    PressKey(d, Key::Escape);
}

// An empty text sends no key at all, so the control is focused but keeps its old content.
void TypeText(Dialog& d, int id, const std::string& text)
{
    d.GotoDlgCtrl(id);
    TypeKeys(d, text);
}

void TypeKeys(Dialog& d, const std::string& text)
{
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    for (const QChar c : t) {
        const Qt::KeyboardModifiers mods =
            (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ? Qt::ShiftModifier : Qt::NoModifier;
        SendKey(d, KeyFor(c), QString(c), mods);
    }
}

void PasteText(Dialog& d, int id, const std::string& text)
{
    QWidget* w = Require(d, id);
    d.GotoDlgCtrl(id);
    const QString t = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // The selection makes insert replace the old text. Only key handling is bypassed: a
        // validator or maximum length set on the edit still applies.
        e->selectAll();
        e->insert(t);  // as a paste does: no key filter, the edit's text-edited signal fires
        emit e->textEdited(e->text());
    } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
        p->selectAll();
        p->insertPlainText(t);
    }
}

void CloseBox(Dialog& d)
{
    // close sends a close event that the window may refuse, so the dialog can still be running
    // afterwards.
    d.Window()->close();
}

void Deactivate(Dialog& d)
{
    // Without this test, the call would take the activation away from whichever other window has
    // it.
    if (d.Window()->isActiveWindow())
        QApplication::setActiveWindow(nullptr);
}

void ContextMenuAbout(Dialog& d)
{
    // Answers the menu as soon as it shows, with its first entry.
    QTimer::singleShot(0, qApp, [] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            if (!menu->actions().isEmpty()) {
                menu->setActiveAction(menu->actions().front());
                QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                                QStringLiteral("\r"));
                QCoreApplication::sendEvent(menu, &enter);
            }
        }
    });
    // The timer above has to be set before the event is sent. A menu run from the event's handler
    // keeps sendEvent from returning, and the timer then fires inside the menu's own loop. If no
    // menu is open by then, the timer does nothing.
    QWidget* window = d.Window();
    const QPoint at(1, 1);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, window->mapToGlobal(at));
    QCoreApplication::sendEvent(window, &event);
}

// --- ModalScript ---------------------------------------------------------------------------

struct ModalScript::Impl {
    // A step is marked as used rather than removed, so Finished can tell which ones have acted.
    struct Step {
        int templateId;
        DialogAction action;
        bool used = false;
    };
    int timeoutMs;
    std::vector<Step> steps;
    std::map<int, DialogAction> always;
    std::vector<int> started;
    std::vector<std::string> problems;
    std::vector<std::string> boxes;
    detail::ModalStartHook previous;
    detail::MessageBoxHook previousBoxes;

    // Called by the modal start hook, with the action running inside this call. After On(130, A),
    // On(130, B) and Always(130, C), the first run of 130 gets A, the second B and later ones C.
    // If A itself opens another 130, that inner run gets B.
    void Start(Dialog& d)
    {
        started.push_back(d.TemplateId());
        QPointer<QWidget> window(d.Window());
        Dialog* dp = &d;
        auto* self = this;
        // Armed before the action, which may itself run nested loops for a long time. The window
        // is the timer's context, so the timer goes away with it.
        QTimer::singleShot(timeoutMs, d.Window(), [self, dp, window] {
            // Does nothing when that run is over, or when the dialog is running again with a
            // different window. dp is touched only after the window has proved to exist.
            if (window.isNull() || !dp->IsRunning() || dp->Window() != window.data())
                return;
            self->problems.push_back("dialog " + std::to_string(dp->TemplateId()) +
                                     " still running after the time-out: cancelled");
            dp->EndDialog(IDCANCEL);
        });
        for (Step& s : steps) {
            if (!s.used && s.templateId == d.TemplateId()) {
                // Marked before acting: a nested run of the same template inside the action would
                // otherwise take this step again.
                s.used = true;
                // A copy, because the action may call On, which can reallocate steps and destroy
                // the function being run. Always could likewise replace the mapped action below.
                const DialogAction action = s.action;
                action(d);
                return;
            }
        }
        const auto it = always.find(d.TemplateId());
        if (it != always.end()) {
            const DialogAction action = it->second;
            action(d);
            return;
        }
        problems.push_back("dialog " + std::to_string(d.TemplateId()) +
                           " ran with no step: cancelled");
        d.EndDialog(IDCANCEL);
    }
};

ModalScript::ModalScript(int runTimeoutMs) : impl_(std::make_unique<Impl>())
{
    impl_->timeoutMs = runTimeoutMs;
    impl_->previous = detail::GetModalStartHook();
    Impl* impl = impl_.get();
    // Runs are not passed on to the earlier hook, so the newest script alone handles them while it
    // lives.
    detail::SetModalStartHook([impl](Dialog& d) { impl->Start(d); });
    impl_->previousBoxes = detail::GetMessageBoxHook();
    detail::SetMessageBoxHook([impl](const std::string& caption, const std::string& text) {
        // An earlier hook, such as that of a MessageBoxRecorder made before this script, answers
        // instead. MessageBoxes then stays empty for those boxes.
        if (impl->previousBoxes)
            return impl->previousBoxes(caption, text);
        impl->boxes.push_back(text);
        return IDOK;
    });
}

ModalScript::~ModalScript()
{
    // The hooks hold a plain pointer to impl_, so they are replaced before the members are
    // destroyed. Unused steps and recorded problems are not reported here: the test has to ask for
    // them.
    detail::SetModalStartHook(impl_->previous);
    detail::SetMessageBoxHook(impl_->previousBoxes);
}

ModalScript& ModalScript::On(int templateId, DialogAction action)
{
    impl_->steps.push_back({templateId, std::move(action)});
    return *this;
}

ModalScript& ModalScript::Always(int templateId, DialogAction action)
{
    // One action is kept per template, so a second call for the same one replaces the first,
    // whereas On adds a further step.
    impl_->always[templateId] = std::move(action);
    return *this;
}

ModalScript& ModalScript::ClickOn(int templateId, int controlId)
{
    return On(templateId, [controlId](Dialog& d) { Click(d, controlId); });
}

ModalScript& ModalScript::TypeAndOk(int templateId, int editId, const std::string& text)
{
    return On(templateId, [editId, text](Dialog& d) {
        TypeText(d, editId, text);
        PressEnter(d);
    });
}

// True for a script without On steps. A step counts as soon as it has begun, even if its dialog
// was later cancelled by the time-out, so Problems needs checking as well.
bool ModalScript::Finished() const
{
    for (const auto& s : impl_->steps) {
        if (!s.used)
            return false;
    }
    return true;
}

const std::vector<int>& ModalScript::Started() const
{
    return impl_->started;
}
const std::vector<std::string>& ModalScript::Problems() const
{
    return impl_->problems;
}
const std::vector<std::string>& ModalScript::MessageBoxes() const
{
    return impl_->boxes;
}

// --- MessageBoxRecorder --------------------------------------------------------------------

MessageBoxRecorder::MessageBoxRecorder() : previous_(detail::GetMessageBoxHook())
{
    // The hook keeps a pointer to this recorder and does not pass boxes on to the earlier hook.
    // The text is stored before onMessage_ runs, so Last() already gives the current box inside
    // the callback.
    detail::SetMessageBoxHook([this](const std::string& caption, const std::string& text) {
        captions_.push_back(caption);
        texts_.push_back(text);
        if (onMessage_)
            onMessage_(text);
        return IDOK;
    });
}

MessageBoxRecorder::~MessageBoxRecorder()
{
    detail::SetMessageBoxHook(previous_);
}

// Forgets the recorded boxes only: the OnMessage callback stays set.
void MessageBoxRecorder::Clear()
{
    texts_.clear();
    captions_.clear();
}

}  // namespace ui::testing
