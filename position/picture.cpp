// The picture of the position window: the plane with its grid and paths, the tool, the bars.
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSvgGenerator>

#include <cmath>
#include <cstdio>
#include <vector>

#include "link/registermap.h"
#include "position/window.h"

namespace position {

namespace {

constexpr int kBarsWidth = 120;     // the Z and U bars at the right
constexpr double kGridPixels = 60;  // grid lines at least so far apart
constexpr int kToolRadius = 6;
constexpr int kBarWidth = 22;
constexpr int kBarMargin = 28;  // above and below the bars, for their labels
constexpr double kHundredths = 100;

const QColor kBackground(255, 255, 255);
const QColor kGrid(226, 230, 236);
const QColor kZeroLine(160, 168, 180);
const QColor kLabel(90, 98, 110);
const QColor kCurrentPath(20, 80, 200);
const QColor kPreviousPath(178, 190, 212);
const QColor kTool(214, 40, 40);
const QColor kBarFill(96, 150, 96);
const QColor kBarFrame(120, 120, 120);

// "12.34" from 1234 hundredths.
QString Millimetres(double hundredths)
{
    return QString::number(hundredths / kHundredths, 'f', 2);
}

// A step's label: no more decimals than the step needs.
QString GridLabel(double hundredths, double step)
{
    // A step of 200 (2 mm) labels as "2", a step of 50 as "0.5" and a step of 5 as "0.05".
    const int decimals = step >= kHundredths ? 0 : step >= 10 ? 1 : 2;
    return QString::number(hundredths / kHundredths, 'f', decimals);
}

void PaintGrid(QPainter& p, const View& view, int width, int height)
{
    const double step = GridStep(view, kGridPixels);
    // The first multiple of the step inside the left edge. A plane 520 wide at 0.01 pixels per
    // unit, centred on 0, starts at -26000; with a step of 10000 the first line is at -20000,
    // pixel 60.
    const double firstX = std::ceil(view.ToPlaneX(0, width) / step) * step;
    const double lastX = view.ToPlaneX(width, width);
    // Pixels count downwards and Y upwards, so the bottom edge of the picture gives the lowest Y.
    const double firstY = std::ceil(view.ToPlaneY(height, height) / step) * step;
    const double lastY = view.ToPlaneY(0, height);
    QFont font = p.font();
    font.setPixelSize(10);
    p.setFont(font);
    for (double x = firstX; x <= lastX; x += step) {
        // The half puts the line on the centre of a pixel column, so it does not straddle two.
        const double px = std::round(view.ToPixelX(x, width)) + 0.5;
        // Only one line can lie within half a step of zero, so exactly the axis line gets the
        // darker colour without comparing doubles for equality.
        p.setPen(QPen(std::abs(x) < step / 2 ? kZeroLine : kGrid, 0));
        p.drawLine(QPointF(px, 0), QPointF(px, height));
        p.setPen(kLabel);
        p.drawText(QPointF(px + 3, height - 4), GridLabel(x, step));
    }
    for (double y = firstY; y <= lastY; y += step) {
        const double py = std::round(view.ToPixelY(y, height)) + 0.5;
        p.setPen(QPen(std::abs(y) < step / 2 ? kZeroLine : kGrid, 0));
        p.drawLine(QPointF(0, py), QPointF(width, py));
        p.setPen(kLabel);
        p.drawText(QPointF(3, py - 3), GridLabel(y, step));
    }
    p.setPen(kLabel);
    p.drawText(QPointF(width - 44, height - 18), QStringLiteral("X mm"));
    p.drawText(QPointF(6, 14), QStringLiteral("Y mm"));
}

// The path as a polyline, leaving out points that land on the pixel of the one before: a
// path of any length costs at most a segment per pixel it crosses.
void PaintPath(QPainter& p, const Trail& trail, const View& view, int width, int height,
               const QColor& color)
{
    static std::vector<QPointF> line;  // the interface thread's, kept between frames
    const std::vector<Point>& points = trail.Points();
    line.clear();
    line.reserve(points.size());
    long lastX = 0, lastY = 0;
    for (const Point& pt : points) {
        const double px = view.ToPixelX(pt.x, width);
        const double py = view.ToPixelY(pt.y, height);
        const long ix = std::lround(px), iy = std::lround(py);
        // Without the test for an empty line, a path starting on pixel (0, 0) would lose its first
        // point, since lastX and lastY start at 0.
        if (!line.empty() && ix == lastX && iy == lastY)
            continue;
        lastX = ix;
        lastY = iy;
        // The unrounded position is kept; rounding serves only to tell the pixels apart.
        line.emplace_back(px, py);
    }
    if (line.empty())
        return;
    p.setPen(QPen(color, 0));
    // A polyline needs two points to draw anything, so a path that falls on a single pixel is
    // drawn as a point.
    if (line.size() == 1)
        p.drawPoint(line.front());
    else
        p.drawPolyline(line.data(), static_cast<int>(line.size()));
}

void PaintTool(QPainter& p, const Tracker& tracker, const View& view, int width, int height)
{
    // Until the first axis read the axes hold 0, which would put the tool at the origin as if it
    // stood there.
    if (!tracker.HasPosition())
        return;
    const QPointF at(view.ToPixelX(tracker.Axis(AXIS_X), width),
                     view.ToPixelY(tracker.Axis(AXIS_Y), height));
    // Smooth edges for the ring and the cross alone; the hint is turned off again at the end, as
    // the rest of the plane is drawn without it.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(kTool, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(at, kToolRadius, kToolRadius);
    // The cross reaches 10 pixels from the centre, 4 beyond the ring.
    p.drawLine(at - QPointF(kToolRadius + 4, 0), at + QPointF(kToolRadius + 4, 0));
    p.drawLine(at - QPointF(0, kToolRadius + 4), at + QPointF(0, kToolRadius + 4));
    p.setRenderHint(QPainter::Antialiasing, false);
}

void PaintCaption(QPainter& p, const Tracker& tracker, int width)
{
    QFont font = p.font();
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(Qt::black);
    QString text = tracker.HasPosition() ? QStringLiteral("X %1   Y %2")
                                               .arg(Millimetres(tracker.Axis(AXIS_X)),
                                                    Millimetres(tracker.Axis(AXIS_Y)))
                                         : QStringLiteral("X -   Y -");
    p.drawText(QRectF(0, 4, width - 8, 16), Qt::AlignRight | Qt::AlignVCenter, text);
    // The legend: the current run, the previous run of its program.
    const double y = 26;
    p.setPen(QPen(kCurrentPath, 2));
    p.drawLine(QPointF(width - 150, y), QPointF(width - 130, y));
    p.setPen(QPen(kPreviousPath, 2));
    p.drawLine(QPointF(width - 150, y + 14), QPointF(width - 130, y + 14));
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(kLabel);
    // A negative program means unknown, and the legend then shows no number.
    const QString program =
        tracker.RunProgram() >= 0 ? QStringLiteral(" %1").arg(tracker.RunProgram()) : QString();
    p.drawText(QPointF(width - 124, y + 4),
               (tracker.Running() ? QStringLiteral("this run") : QStringLiteral("last run")) +
                   program);
    p.drawText(QPointF(width - 124, y + 18), QStringLiteral("run before"));
}

void PaintBar(QPainter& p, const Tracker& tracker, int axis, const char* name, int left, int height)
{
    // Leaves 28 pixels above and 42 below: a height of 480 gives a bar of 410. The larger room
    // below takes the value and, under it, the unit.
    const QRectF bar(left, kBarMargin, kBarWidth, height - 2 * kBarMargin - 14);
    const Range& range = tracker.AxisRange(axis);
    double share = 0;
    if (range.known && tracker.HasPosition()) {
        // The bar's ends are the lowest and highest values seen so far, so its scale shifts as the
        // axis travels further. With low 1000, high 5000 and the axis at 2000 the share is 0.25.
        // The cast keeps the fraction, which integer division would drop. When low equals high the
        // bar is half full, which also avoids dividing by zero.
        share = range.high > range.low ? (tracker.Axis(axis) - static_cast<double>(range.low)) /
                                             (range.high - range.low)
                                       : 0.5;
    }
    const double filled = bar.height() * share;
    p.setPen(Qt::NoPen);
    p.setBrush(kBarFill);
    // The fill hangs from the bottom edge upwards. It is painted before the frame, so the frame
    // stays visible around it.
    p.drawRect(QRectF(bar.left(), bar.bottom() - filled, bar.width(), filled));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kBarFrame, 0));
    p.drawRect(bar);
    QFont font = p.font();
    font.setPixelSize(12);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(left - 20, 6, kBarWidth + 40, 16), Qt::AlignCenter,
               QString::fromLatin1(name));
    font.setBold(false);
    font.setPixelSize(10);
    p.setFont(font);
    p.drawText(QRectF(left - 20, bar.bottom() + 4, kBarWidth + 40, 14), Qt::AlignCenter,
               tracker.HasPosition() ? Millimetres(tracker.Axis(axis)) : QStringLiteral("-"));
    p.setPen(kLabel);
    if (range.known) {
        p.drawText(QRectF(left - 20, bar.bottom() + 18, kBarWidth + 40, 12), Qt::AlignCenter,
                   QStringLiteral("mm"));
    }
}

}  // namespace

// Width of the plane's part of a picture; the bars take the rest. 640 gives 520, and from 240 down
// the two share the width equally, so the plane never comes out negative. Painting, fitting and
// zooming must all use this same width, or the point under the mouse would not be the one drawn
// there.
int PlaneWidth(int width)
{
    return width > 2 * kBarsWidth ? width - kBarsWidth : width / 2;
}

// Draws the whole picture for the widget as well as for saved files, so both look alike. It covers
// every pixel with the background first, which its callers rely on. The order on the plane
// matters: the previous path goes below the current one, and the tool above both.
void PaintPicture(QPainter& p, const Tracker& tracker, const View& view, int width, int height)
{
    const int plane = PlaneWidth(width);
    p.fillRect(QRect(0, 0, width, height), kBackground);
    // The clip keeps paths and tool out of the bars; the restore drops it together with the
    // plane's pen and font before the bars are drawn.
    p.save();
    p.setClipRect(QRect(0, 0, plane, height));
    p.setRenderHint(QPainter::Antialiasing, false);
    PaintGrid(p, view, plane, height);
    if (const Trail* previous = tracker.Previous())
        PaintPath(p, *previous, view, plane, height, kPreviousPath);
    PaintPath(p, tracker.Current(), view, plane, height, kCurrentPath);
    PaintTool(p, tracker, view, plane, height);
    PaintCaption(p, tracker, plane);
    p.restore();
    p.setPen(QPen(kBarFrame, 0));
    p.drawLine(QPointF(plane + 0.5, 0), QPointF(plane + 0.5, height));
    // With 120 pixels of room beside a plane of 520, the bars are centred at a quarter and three
    // quarters: Z starts at 539 and U at 599.
    const int room = width - plane;
    PaintBar(p, tracker, AXIS_Z, "Z", plane + room / 4 - kBarWidth / 2, height);
    PaintBar(p, tracker, AXIS_U, "U", plane + 3 * room / 4 - kBarWidth / 2, height);
}

bool SavePicture(const Tracker& tracker, const View& view, int width, int height,
                 const std::string& path)
{
    const QString name = QString::fromStdString(path);
    // Only the suffix chooses the format, in either case of letters. A name with another suffix,
    // or none, gets PNG data.
    if (QFileInfo(name).suffix().compare(QStringLiteral("svg"), Qt::CaseInsensitive) == 0) {
        QSvgGenerator svg;
        svg.setFileName(name);
        svg.setSize(QSize(width, height));
        // A view box equal to the size makes one drawing unit one pixel, so the pixel arithmetic
        // of the painting holds here too.
        svg.setViewBox(QRect(0, 0, width, height));
        svg.setTitle(QString::fromLatin1(kWindowTitle));
        QPainter p;
        if (!p.begin(&svg))
            return false;
        PaintPicture(p, tracker, view, width, height);
        // The painter has to end before the size is looked at, as that finishes the file. A file
        // that is missing or empty afterwards counts as a failure.
        if (!p.end())
            return false;
        return QFileInfo(name).size() > 0;
    }
    // The image starts with undefined contents; the background fill in PaintPicture sets every
    // pixel.
    QImage image(width, height, QImage::Format_RGB32);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter p(&image);
        PaintPicture(p, tracker, view, width, height);
    }
    return image.save(name, "PNG");
}

}  // namespace position
