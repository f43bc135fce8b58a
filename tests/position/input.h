// Real mouse input to a widget of the position window, for the tests.
#pragma once

#include <QPoint>
#include <QPointF>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestmouse.h>

namespace positiontest {

// Mouse input through Qt's window-system entry, as an operator's comes: modal blocking applies.
inline void Mouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons buttons)
{
    static int stamp = 1;
    stamp += 500;
    QWindow* window = widget->window()->windowHandle();
    const QPoint local = widget->mapTo(widget->window(), at);
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    qt_handleMouseEvent(window, QPointF(local), QPointF(widget->mapToGlobal(at)), buttons, button,
                        type, Qt::NoModifier, stamp);
}

}  // namespace positiontest
