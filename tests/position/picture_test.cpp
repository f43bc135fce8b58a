// The position window's picture and window, offscreen: a known path drawn as the reference
// picture shows it, the picture saved as PNG and SVG, and the window taking the wheel, drags
// and "Fit" while a dialog runs its application-modal loop.
#include "position/window.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QtTest/qtestmouse.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "res/aboutdlg.h"
#include "tests/position/frames.h"
#include "tests/position/input.h"
#include "tests/support/controller.h"
#include "tests/support/uitesting.h"
#include "ui/dialog.h"

namespace {

namespace ut = ui::testing;
using positiontest::AxisWords;
using positiontest::Feed;
using positiontest::Mouse;
using positiontest::Read;

// The size of the offscreen pictures. The reference image must have it too, because Differing
// counts two pictures of unequal size as wholly different.
constexpr int kWidth = 480;
constexpr int kHeight = 360;

// A pixel differs when a channel is off by more than this; a picture matches when at most
// kMostDiffering of its pixels differ (anti-aliased edges of text on another font build).
constexpr int kChannelTolerance = 48;
// With 480 x 360 = 172800 pixels, up to 172 may differ and the picture still matches.
constexpr double kMostDiffering = 0.001;

// Lengths are in 0.01 mm, so 4000 is 40 mm; U 9000 is 90. One read gives the tracker all four
// axes, as it takes them only from an answer that covers registers 416-423.
void Axes(position::Tracker* t, int32_t x, int32_t y, int32_t z, int32_t u)
{
    Feed(t, Read(416, AxisWords(x, y, z, u)));
}

void State(position::Tracker* t, uint16_t state)
{
    Feed(t, Read(415, {state}));
}

// The known scene: program 1 ran a 40 x 30 mm rectangle; the run under way has gone along its
// bottom, strays 2 mm up the right side and is now half way up; Z went from 5 down to 0 and U
// from 0 to 90.
void KnownScene(position::Tracker* t)
{
    // Standby has to be seen before the run starts: a run already under way at the first state
    // read does not become a previous run.
    State(t, 1);
    // The program must be known before the run starts, since the previous run is looked up by
    // program.
    Feed(t, Read(410, {1}));
    // The tool's place before the start becomes the first point of the run's path.
    Axes(t, 0, 0, 500, 0);
    State(t, 3);
    // One point for each millimetre. The corners come twice, at the end of one side and the start
    // of the next, and a repeated position adds nothing to the path.
    for (int i = 0; i <= 40; ++i)
        Axes(t, i * 100, 0, 0, 0);
    for (int i = 0; i <= 30; ++i)
        Axes(t, 4000, i * 100, 0, 0);
    for (int i = 40; i >= 0; --i)
        Axes(t, i * 100, 3000, 0, 0);
    for (int i = 30; i >= 0; --i)
        Axes(t, 0, i * 100, 0, 0);
    Axes(t, 0, 0, 500, 9000);
    // Standby closes the first run and the next running state opens a second one. Register 410 has
    // not changed, so both belong to program 1 and the first becomes the previous run.
    State(t, 1);
    State(t, 3);
    for (int i = 0; i <= 40; ++i)
        Axes(t, i * 100, 0, 0, 4500);
    // The last step is x = 4000 + 15 * 13 = 4195 and y = 1500: 1.95 mm to the right of the side,
    // at half of its 30 mm.
    for (int i = 0; i <= 15; ++i)
        Axes(t, 4000 + i * 13, i * 100, 250, 4500);
}

QImage Draw(const position::Tracker& t, const position::View& v)
{
    // QImage leaves its pixels uninitialised, so two drawings compare equal only if PaintPicture
    // covers the whole area.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter p(&image);
    position::PaintPicture(p, t, v, kWidth, kHeight);
    return image;
}

// The share of pixels that differ.
double Differing(const QImage& a, const QImage& b)
{
    // Besides giving the answer for unequal sizes, this keeps the loop from asking b for pixels it
    // does not have.
    if (a.size() != b.size())
        return 1;
    long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // A pixel counts once, however many of its channels are off, and a difference of
            // exactly 48 still passes.
            if (std::abs(qRed(p) - qRed(q)) > kChannelTolerance ||
                std::abs(qGreen(p) - qGreen(q)) > kChannelTolerance ||
                std::abs(qBlue(p) - qBlue(q)) > kChannelTolerance)
                ++differing;
        }
    }
    return static_cast<double>(differing) / (a.width() * a.height());
}

position::View SceneView(const position::Tracker& t)
{
    // The view has to hold both runs: the current one reaches only y = 1500, so its bounds alone
    // would cut off the previous run's top at 3000. The previous run must exist, as its pointer is
    // used unchecked. The fit is to the width that PlaneWidth gives for the picture, and to its
    // whole height.
    position::Extent e = t.Current().Bounds();
    e.Add(t.Previous()->Bounds());
    return position::FitView(e, position::PlaneWidth(kWidth), kHeight);
}

TEST(PositionPicture, AKnownPathLooksAsTheReference)
{
    position::Tracker t;
    KnownScene(&t);
    // Checked first because SceneView dereferences the previous run.
    ASSERT_NE(t.Previous(), nullptr);
    const QImage drawn = Draw(t, SceneView(t));
    const QString reference = QStringLiteral(BREVIK_POSITION_REFERENCE);
    // With the variable set, the drawing replaces the reference and the test is skipped, since
    // comparing the picture with itself would prove nothing.
    if (std::getenv("BREVIK_WRITE_REFERENCE") != nullptr) {
        ASSERT_TRUE(drawn.save(reference, "PNG"));
        GTEST_SKIP() << "reference written to " << reference.toStdString();
    }
    // A loaded PNG may have another pixel format; converting it gives both pictures the same one.
    const QImage expected = QImage(reference).convertToFormat(QImage::Format_RGB32);
    // A file that cannot be loaded gives a null image, and this reports its path instead of a mere
    // difference.
    ASSERT_FALSE(expected.isNull()) << reference.toStdString();
    EXPECT_LE(Differing(drawn, expected), kMostDiffering);
}

TEST(PositionPicture, APathThatLeavesThePreviousRunShows)
{
    // The same scene with the stray taken out differs from the reference where it strayed.
    position::Tracker t;
    KnownScene(&t);
    position::Tracker straight;
    State(&straight, 1);
    Feed(&straight, Read(410, {1}));
    Axes(&straight, 0, 0, 500, 0);
    State(&straight, 3);
    for (int i = 0; i <= 40; ++i)
        Axes(&straight, i * 100, 0, 0, 0);
    // Both are drawn with the view of t, so a shift or change of scale cannot cause the
    // difference; straight has finished no run, so SceneView could not be called on it. More than
    // 86 of the 172800 pixels must differ.
    EXPECT_GT(Differing(Draw(t, SceneView(t)), Draw(straight, SceneView(t))), 0.0005);
}

TEST(PositionPicture, SavedAsPngAndSvg)
{
    position::Tracker t;
    KnownScene(&t);
    testsupport::TempDir dir;
    const std::string png = dir.Path() + "/position.png";
    // The capital letters check that the format is chosen from the extension whatever its case.
    const std::string svg = dir.Path() + "/position.SVG";
    ASSERT_TRUE(position::SavePicture(t, SceneView(t), kWidth, kHeight, png));
    ASSERT_TRUE(position::SavePicture(t, SceneView(t), kWidth, kHeight, svg));
    const QImage loaded(QString::fromStdString(png));
    ASSERT_EQ(loaded.size(), QSize(kWidth, kHeight));
    // PNG is lossless, so not one pixel may be off by more than the channel tolerance.
    EXPECT_LE(Differing(loaded.convertToFormat(QImage::Format_RGB32), Draw(t, SceneView(t))), 0.0);
    QFile file(QString::fromStdString(svg));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("<svg")) << text.left(200).toStdString();
    EXPECT_TRUE(text.contains("<polyline")) << "the paths are lines, not a bitmap";
    EXPECT_FALSE(position::SavePicture(t, SceneView(t), kWidth, kHeight,
                                       dir.Path() + "/no/such/folder/position.png"));
}

bool SameView(const position::View& a, const position::View& b)
{
    // The scale gets a much tighter tolerance because its values are small: 1 pixel a millimetre
    // is a scale of 0.01.
    return std::abs(a.centerX - b.centerX) < 1e-6 && std::abs(a.centerY - b.centerY) < 1e-6 &&
           std::abs(a.scale - b.scale) < 1e-12;
}

TEST(PositionWindow, TakesDragsAndFitWhileADialogRunsModally)
{
    position::Tracker t;
    KnownScene(&t);
    position::PositionWindow window(t);
    ui::Dialog about(res::kAboutDialog);
    ut::ModalScript script;
    bool acted = false;
    script.On(res::IDD_ABOUTBOX, [&](ui::Dialog& d) {
        window.Show();
        ASSERT_TRUE(ut::RunUntil([&] { return window.Widget()->isVisible(); }));
        // Lets pending events run before the fitted view is taken as the starting point.
        ut::RunFor(100);
        const position::View fitted = window.CurrentView();
        QWidget* plane = window.Plane();
        const QPoint centre = plane->rect().center();
        Mouse(plane, QEvent::MouseButtonPress, centre, Qt::LeftButton);
        Mouse(plane, QEvent::MouseMove, centre + QPoint(40, 25), Qt::LeftButton);
        Mouse(plane, QEvent::MouseButtonRelease, centre + QPoint(40, 25), Qt::NoButton);
        ut::RunFor(50);
        const position::View dragged = window.CurrentView();
        // The same plane point is placed with both views, so the difference is how far the picture
        // moved: the 40 pixels of the drag.
        EXPECT_NEAR(dragged.ToPixelX(fitted.centerX, window.PlaneWidthPixels()) -
                        fitted.ToPixelX(fitted.centerX, window.PlaneWidthPixels()),
                    40, 1e-6)
            << "the drag reached the window";
        QWidget* fit = window.FitButton();
        const QPoint middle = fit->rect().center();
        // Press and release on the same spot make a click, which must bring back the view from
        // before the drag.
        Mouse(fit, QEvent::MouseButtonPress, middle, Qt::LeftButton);
        Mouse(fit, QEvent::MouseButtonRelease, middle, Qt::NoButton);
        ut::RunFor(50);
        EXPECT_TRUE(SameView(window.CurrentView(), fitted)) << "Fit reached the window";
        // The dialog still runs here, so the input above arrived during its modal loop and not
        // after it.
        EXPECT_TRUE(d.IsRunning());
        // A failed ASSERT leaves only this lambda, so the test checks the flag to know that the
        // steps were reached.
        acted = true;
        d.EndDialog(ui::IDOK);
    });
    about.DoModal();
    EXPECT_TRUE(acted);
    EXPECT_TRUE(script.Problems().empty());
    window.Close();
}

TEST(PositionWindow, ShowsThePictureAndIsSavedAsTheReadmeShowsIt)
{
    position::Tracker t;
    KnownScene(&t);
    position::PositionWindow window(t);
    window.Show();
    ASSERT_TRUE(ut::RunUntil([&] { return window.Widget()->isVisible(); }));
    ut::RunFor(100);
    EXPECT_EQ(window.Widget()->windowTitle().toStdString(), "Position");
    QWidget* plane = window.Plane();
    const QImage shown = plane->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage drawn(plane->size(), QImage::Format_RGB32);
    {
        // The block ends the painter before the image is compared.
        QPainter p(&drawn);
        position::PaintPicture(p, t, window.CurrentView(), plane->width(), plane->height());
    }
    // The sizes agree only at a device pixel ratio of 1, as grab returns device pixels.
    EXPECT_LE(Differing(shown, drawn), 0.0);
    EXPECT_TRUE(window.Widget()->grab().save(QStringLiteral(BREVIK_POSITION_WINDOW_PNG), "PNG"));
    window.Close();
}

TEST(PositionWindow, WheelZoomsAboutThePointer)
{
    position::Tracker t;
    KnownScene(&t);
    position::PositionWindow window(t);
    window.Show();
    ASSERT_TRUE(ut::RunUntil([&] { return window.Widget()->isVisible(); }));
    ut::RunFor(50);
    const position::View before = window.CurrentView();
    QWidget* plane = window.Plane();
    const QPointF at(100, 80);
    // An angle of 240 is two notches of 120, and at 1.2 a notch the scale grows by 1.2 * 1.2 =
    // 1.44.
    QWheelEvent wheel(at, plane->mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plane, &wheel);
    const position::View after = window.CurrentView();
    EXPECT_NEAR(after.scale, before.scale * 1.44, before.scale * 1e-9) << "two notches in";
    const int w = window.PlaneWidthPixels(), h = window.PlaneHeightPixels();
    // The plane point that was under pixel 100 before the zoom must still be there after it.
    EXPECT_NEAR(after.ToPixelX(before.ToPlaneX(100, w), w), 100, 1e-6);
    EXPECT_NEAR(after.ToPixelY(before.ToPlaneY(80, h), h), 80, 1e-6);
    ut::RunFor(150);  // new positions do not undo the operator's zoom
    // This point lies far outside the scene, so an automatic fit would visibly change the view.
    Axes(&t, 9000, 9000, 0, 0);
    ut::RunFor(150);
    EXPECT_TRUE(SameView(window.CurrentView(), after));
    window.Fit();
    EXPECT_FALSE(SameView(window.CurrentView(), after));
    window.Close();
}

}  // namespace
