// The mouse hook: every left-button down, up and double-click on a control of a dialog is
// shown to that dialog's PreTranslateMessage before it is dispatched. A control pressed
// with the left button holds the mouse capture until the button-up; the button-up is
// reported for the capturing control wherever the pointer is, and so is the pointer leaving
// it while the button is held (MouseLeave). A capture that ends any other way is reported
// through OnCaptureLost; a button that loses it forgets its press.
#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include "ui/internal.h"
#include "ui/window.h"

namespace ui::detail {

namespace {

struct Capture {
    QPointer<DialogWindow> window;
    QPointer<QWidget> control;
    int id = kNoId;
    bool inside = true;  // the pointer is over the control
};

Capture& TheCapture()
{
    static Capture capture;
    return capture;
}

ModalStartHook& ModalHookStorage()
{
    static ModalStartHook hook;
    return hook;
}

class MouseHook : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->isInputEvent())
            NoteOperatorInput();
        switch (event->type()) {
        case QEvent::MouseMove: {
            // A move with a button held drags or leaves a pressed control: it matters.
            const auto* move = static_cast<QMouseEvent*>(event);
            if (move->buttons() == Qt::NoButton)
                return false;
            NoteInputOrPaint();
            if (move->buttons() & Qt::LeftButton)
                OnMove(watched, move);
            return false;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Paint:
        case QEvent::UpdateRequest:
            NoteInputOrPaint();
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            NoteInputOrPaint();
            return OnMouse(watched, static_cast<QMouseEvent*>(event));
        case QEvent::Hide:
        case QEvent::EnabledChange: {
            // A hidden or disabled control cannot keep the capture.
            Capture& c = TheCapture();
            if (c.control == watched && watched->isWidgetType()) {
                auto* w = static_cast<QWidget*>(watched);
                if (!w->isVisible() || !w->isEnabled())
                    LoseCapture();
            }
            return false;
        }
        default:
            return false;
        }
    }

private:
    // The pointer leaving the capturing control is reported once, until it comes back.
    static void OnMove(QObject* watched, const QMouseEvent* event)
    {
        Capture& capture = TheCapture();
        if (capture.control.isNull() || capture.control != watched || capture.window.isNull())
            return;
        const bool inside = capture.control->rect().contains(event->position().toPoint());
        if (inside == capture.inside)
            return;
        capture.inside = inside;
        if (inside || capture.window->Orphaned())
            return;
        capture.window->Owner().PreTranslateMessage(Message{MouseMessage::MouseLeave, capture.id});
    }

    static bool OnMouse(QObject* watched, QMouseEvent* event)
    {
        if (event->button() != Qt::LeftButton || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        auto* window = dynamic_cast<DialogWindow*>(widget->window());
        if (window == nullptr || window->Orphaned())
            return false;
        const int id = window->ControlId(widget);
        if (id == DialogWindow::kNotAControl || !widget->isEnabled())
            return false;

        Capture& capture = TheCapture();
        MouseMessage kind = MouseMessage::LButtonDown;
        if (event->type() == QEvent::MouseButtonRelease) {
            kind = MouseMessage::LButtonUp;
            if (capture.control == widget) {
                capture = Capture{};  // the button-up ends the capture
            } else if (!widget->rect().contains(event->position().toPoint())) {
                return false;  // no capture: only a button-up over the control reaches it
            }
        } else {
            if (event->type() == QEvent::MouseButtonDblClick)
                kind = MouseMessage::LButtonDblClk;
            if (capture.control != nullptr && capture.control != widget)
                LoseCapture();
        }

        const QPointer<QWidget> alive(widget);
        const QPointer<DialogWindow> windowAlive(window);
        const bool handled = window->Owner().PreTranslateMessage(Message{kind, id});
        if (alive.isNull() || windowAlive.isNull() || window->Orphaned())
            return true;
        if (kind != MouseMessage::LButtonUp && !handled) {
            Capture& c = TheCapture();
            c.window = window;
            c.control = widget;
            c.id = id;
            c.inside = true;
        }
        return handled;
    }
};

}  // namespace

std::vector<Dialog*>& RunningDialogs()
{
    static std::vector<Dialog*> running;
    return running;
}

void InstallMouseHook()
{
    static QPointer<MouseHook> hook;
    if (hook.isNull() && qApp != nullptr) {
        hook = new MouseHook(qApp);
        qApp->installEventFilter(hook);
    }
}

void LoseCapture()
{
    Capture& c = TheCapture();
    if (c.control.isNull()) {
        c = Capture{};
        return;
    }
    const Capture lost = c;
    c = Capture{};
    if (auto* b = qobject_cast<QAbstractButton*>(lost.control.data())) {
        if (b->isDown())
            b->setDown(false);
        // A button-up away from it makes the button forget the press, so that the pointer
        // coming back with the mouse button still down does not draw it pressed again.
        const QPointF away(-1, -1);
        QMouseEvent up(QEvent::MouseButtonRelease, away, b->mapToGlobal(away), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(b, &up);
    }
    if (!lost.window.isNull() && !lost.window->Orphaned())
        lost.window->Owner().OnCaptureLost(lost.id);
}

QWidget* CaptureControl()
{
    return TheCapture().control.data();
}

void SetModalStartHook(ModalStartHook hook)
{
    ModalHookStorage() = std::move(hook);
}
const ModalStartHook& GetModalStartHook()
{
    return ModalHookStorage();
}

}  // namespace ui::detail
