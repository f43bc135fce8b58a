/*
 * Shows the tracker's picture in a window of its own that stays usable beside modal screens. A
 * timer compares the tracker's generation with the last one drawn and repaints the plane only
 * after a change. The plane fits its view to the paths until the user zooms or drags, and the Fit
 * button returns it to that. A follower ties the window to whichever modal window is in front. The
 * tracker is only read here and must outlive the window.
 */
#include "position/window.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace position {

namespace {

constexpr int kRefreshMs = 50;       // a changed path is drawn again at most 20 times a second
constexpr double kWheelStep = 1.2;   // zoom of one wheel notch
constexpr double kWheelNotch = 120;  // angle delta of one notch
constexpr int kStartWidth = 640;
constexpr int kStartHeight = 480;
constexpr int kBesideGap = 12;  // between the window in front and this one
constexpr const char* kSaveTitle = "Save Picture";
constexpr const char* kSaveFilter = "PNG picture (*.png);;SVG picture (*.svg)";
constexpr const char* kSaveFailed = "The picture could not be saved.";

// The plane: draws the picture, zooms with the wheel and pans with a drag.
class PlaneWidget : public QWidget {
public:
    PlaneWidget(const Tracker& tracker, QWidget* parent) : QWidget(parent), tracker_(tracker)
    {
        setMinimumSize(320, 240);
        // Qt then does not clear the widget first, so each paint has to cover all of it, as
        // PaintPicture does.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setCursor(Qt::OpenHandCursor);
    }

    View view;
    bool following = true;  // the view fits the path as it grows

    void Refit()
    {
        // Takes in the previous path as well, so the view does not jump as the current run grows
        // over the same ground.
        Extent extent = tracker_.Current().Bounds();
        if (const Trail* previous = tracker_.Previous())
            extent.Add(previous->Bounds());
        if (extent.empty && tracker_.HasPosition())
            extent.Add(Point{tracker_.Axis(0), tracker_.Axis(1)});
        view = FitView(extent, PlaneWidth(width()), height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // Fitted at paint time, because the path may have grown since the last one; a repaint is
        // all the timer has to ask for.
        if (following)
            Refit();
        QPainter p(this);
        PaintPicture(p, tracker_, view, width(), height());
    }

    void resizeEvent(QResizeEvent*) override
    {
        // Keeps the view right for the new size even before the next paint, for whoever asks for
        // it in between.
        if (following)
            Refit();
    }

    void wheelEvent(QWheelEvent* event) override
    {
        // One notch up gives 1 and zooms by 1.2, one down by 1/1.2. Devices that send finer steps
        // zoom in proportion: a delta of 60 gives about 1.095.
        const double notches = event->angleDelta().y() / kWheelNotch;
        // A purely sideways scroll does not zoom and must not stop the following either.
        if (notches == 0)
            return;
        // Otherwise the next paint would fit the view again and undo the zoom.
        following = false;
        const QPointF at = event->position();
        ZoomAbout(&view, std::pow(kWheelStep, notches), at.x(), at.y(), PlaneWidth(width()),
                  height());
        update();
        event->accept();
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        dragFrom_ = event->position();
        dragging_ = true;
        setCursor(Qt::ClosedHandCursor);
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!dragging_)
            return;
        const QPointF to = event->position();
        following = false;
        Pan(&view, to.x() - dragFrom_.x(), to.y() - dragFrom_.y());
        // Each move pans by the distance since the last one; without this step the whole drag so
        // far would be added again every time.
        dragFrom_ = to;
        update();
    }

    void mouseReleaseEvent(QMouseEvent*) override
    {
        dragging_ = false;
        setCursor(Qt::OpenHandCursor);
    }

private:
    const Tracker& tracker_;
    QPointF dragFrom_;
    bool dragging_ = false;
};

// The screens run application-modal loops, which block every window that is not theirs. The
// position window is made a transient child of the modal window in front whenever that
// changes, which keeps it out of the block: it takes the wheel, drags and buttons while a
// screen is open.
class ModalFollower : public QObject {
public:
    // A child of the window, which therefore deletes it. The filter sits on the application
    // object, so it sees the events of every widget and has to stay cheap; the application must
    // exist before this is made and until it is gone.
    explicit ModalFollower(QWidget* window) : QObject(window), window_(window)
    {
        qApp->installEventFilter(this);
    }
    ~ModalFollower() override { qApp->removeEventFilter(this); }

    void Follow()
    {
        QWindow* own = window_->windowHandle();
        // There is no native window until the widget is first shown, hence nothing to attach yet.
        if (own == nullptr)
            return;
        QWindow* modal = QGuiApplication::modalWindow();
        if (modal == own)
            return;
        // With no modal window left this clears the parent again. Setting it only on a change
        // avoids needless work, as the timer calls this many times a second.
        if (own->transientParent() != modal)
            own->setTransientParent(modal);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // Only other top-level widgets matter; the showing and hiding of buttons and labels is
        // passed over.
        if ((type == QEvent::Show || type == QEvent::Hide) && watched != window_ &&
            watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            // The filter runs before the widget has handled the event, so the modal window may not
            // have changed yet. The zero timer looks once control is back in the event loop, and
            // is dropped if the follower goes first.
            QTimer::singleShot(0, this, [this] { Follow(); });
        }
        // Only watches: the event goes on to its receiver.
        return false;
    }

private:
    QWidget* window_;
};

}  // namespace

struct PositionWindow::Impl {
    explicit Impl(const Tracker& t) : tracker(t)
    {
        window.setWindowTitle(QString::fromLatin1(kWindowTitle));
        // This window alone, left open, does not keep the application from quitting.
        window.setAttribute(Qt::WA_QuitOnClose, false);
        plane = new PlaneWidget(tracker, &window);
        fit = new QPushButton(QStringLiteral("Fit"), &window);
        save = new QPushButton(QStringLiteral("Save Picture..."), &window);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(fit);
        buttons->addStretch(1);
        buttons->addWidget(save);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(6, 6, 6, 6);
        layout->addWidget(plane, 1);
        layout->addLayout(buttons);
        window.resize(kStartWidth, kStartHeight);
        follower = new ModalFollower(&window);
        // The buttons belong to the window and the timer is a member, so none of them outlives the
        // Impl these handlers point to.
        QObject::connect(fit, &QPushButton::clicked, [this] { Fit(); });
        QObject::connect(save, &QPushButton::clicked, [this] { Save(); });
        QObject::connect(&refresh, &QTimer::timeout, [this] { Refresh(); });
        refresh.setInterval(kRefreshMs);
    }

    void Fit()
    {
        plane->following = true;
        // Fitted now and not only at the next paint, so CurrentView is right as soon as this
        // returns.
        plane->Refit();
        plane->update();
    }

    void Refresh()
    {
        // Repeated at each tick to catch a change of modal window that no show or hide event
        // announced.
        follower->Follow();
        // A hidden window leaves the drawn generation alone, so changes made meanwhile are still
        // painted later.
        if (!window.isVisible() || tracker.Generation() == drawn)
            return;
        drawn = tracker.Generation();
        plane->update();
    }

    void Save()
    {
        const QString start = QDir::home().filePath(QStringLiteral("position.png"));
        const QString name = QFileDialog::getSaveFileName(&window, QString::fromLatin1(kSaveTitle),
                                                          start, QString::fromLatin1(kSaveFilter));
        // An empty name means the dialog was cancelled, which is no error.
        if (name.isEmpty())
            return;
        // The view and size of the plane as it stands, so the file matches what is on the screen.
        if (!SavePicture(tracker, plane->view, plane->width(), plane->height(), name.toStdString()))
            QMessageBox::warning(&window, QString::fromLatin1(kWindowTitle),
                                 QString::fromLatin1(kSaveFailed));
    }

    // Beside the window in front (the open screen): at its right, narrowed to the room there
    // if need be; else at its left; else over it, within the screen.
    void PlaceBeside()
    {
        QWidget* front = QApplication::activeModalWidget();
        if (front == nullptr)
            front = QApplication::activeWindow();
        // With no other window to go by, the placing is left to the system.
        if (front == nullptr || front == &window)
            return;
        const QRect frame = front->frameGeometry();
        const QScreen* screen = front->screen();
        if (screen == nullptr) {
            window.move(frame.right() + kBesideGap, frame.top());
            return;
        }
        const QRect room = screen->availableGeometry();
        const int least = window.minimumSizeHint().width();
        // The free width beside the frame, less the gap: with the screen ending at 1919 and the
        // frame at 1200 it is 707, so a window of 640 keeps its width. With the frame at 1500 it
        // is 407, and the window is narrowed to that if its minimum allows.
        const int right = room.right() - frame.right() - kBesideGap;
        const int left = frame.left() - kBesideGap - room.left();
        QPoint at(frame.right() + kBesideGap, frame.top());
        if (right >= least) {
            window.resize(std::min(window.width(), right), window.height());
        } else if (left >= least) {
            window.resize(std::min(window.width(), left), window.height());
            // Uses the width after the resize, so the gap to the window in front comes out right.
            at.setX(frame.left() - kBesideGap - window.width());
        } else {
            // No room on either side: the window covers part of the one in front, at the right end
            // of the screen but never starting left of it.
            at.setX(std::max(room.left(), room.right() - window.width()));
        }
        // Moved up when it would reach below the screen; if it is taller than the screen, its top
        // stays visible.
        if (at.y() + window.height() > room.bottom())
            at.setY(std::max(room.top(), room.bottom() - window.height()));
        window.move(at);
    }

    const Tracker& tracker;
    // Owns the plane, the buttons and the follower as its children, so the pointers below are
    // never deleted by hand.
    QWidget window;
    PlaneWidget* plane = nullptr;
    QPushButton* fit = nullptr;
    QPushButton* save = nullptr;
    ModalFollower* follower = nullptr;
    QTimer refresh;
    uint64_t drawn = 0;
    bool placed = false;
};

PositionWindow::PositionWindow(const Tracker& tracker) : impl_(std::make_unique<Impl>(tracker)) {}

PositionWindow::~PositionWindow() = default;

void PositionWindow::Show()
{
    // Placed only the first time; afterwards the window comes back where the user left it.
    if (!impl_->placed) {
        impl_->PlaceBeside();
        impl_->placed = true;
    }
    impl_->window.show();
    // Has to follow show(), which creates the native window that Follow needs.
    impl_->follower->Follow();
    impl_->window.raise();
    impl_->refresh.start();
    impl_->plane->update();
}

void PositionWindow::Close()
{
    // Hidden, not destroyed, so the view, the size and the place survive until the next Show. The
    // timer rests meanwhile.
    impl_->window.hide();
    impl_->refresh.stop();
}

bool PositionWindow::IsVisible() const
{
    // A minimised window counts as not visible, since nobody sees its picture.
    return impl_->window.isVisible() && !impl_->window.isMinimized();
}

void PositionWindow::Fit()
{
    impl_->Fit();
}

View PositionWindow::CurrentView() const
{
    return impl_->plane->view;
}

int PositionWindow::PlaneWidthPixels() const
{
    // The plane without the bars, the width to use with CurrentView when turning pixels into
    // positions.
    return PlaneWidth(impl_->plane->width());
}

int PositionWindow::PlaneHeightPixels() const
{
    return impl_->plane->height();
}

QWidget* PositionWindow::Widget() const
{
    return &impl_->window;
}

QWidget* PositionWindow::FitButton() const
{
    return impl_->fit;
}

QWidget* PositionWindow::Plane() const
{
    return impl_->plane;
}

}  // namespace position
