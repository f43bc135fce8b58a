// What the position window shows, gathered from the transactions the panel makes: the axes
// X, Y, Z, U (registers 416-423, 0.01 mm), the path of the tool since the current run
// started, and the path of the previous run of the same program. Runs start and end with
// the state word (register 415); the program of a run is the automatic run's program
// (register 410) as last read or written.
//
// Plain data and functions, no Qt, no locking: everything runs on the interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace position {

struct Point {
    int32_t x;  // 0.01 mm
    int32_t y;
    bool operator==(const Point&) const = default;
};

// The smallest rectangle around points; empty until the first.
struct Extent {
    bool empty = true;
    int32_t minX = 0, minY = 0, maxX = 0, maxY = 0;
    void Add(Point p);
    void Add(const Extent& other);
};

// The words of holding registers start .. start + count - 1, when the transaction was a good
// read (function 3) that covered them all; false otherwise.
bool ReadWords(const uint8_t* request, uint32_t requestLength, const uint8_t* answer,
               uint32_t answerLength, uint16_t start, uint16_t count, uint16_t* words);
// The value a request writes to holding register `address` (function 6, or 16 covering it).
bool WrittenWord(const uint8_t* request, uint32_t requestLength, uint16_t address, uint16_t* value);

// A path of points, at most `bound` of them. A point equal to the last is not kept again.
// Reaching the bound, the older half is thinned to every second point, so the newest part
// keeps its detail and the memory stays at the bound however long the path grows.
constexpr std::size_t kTrailBound = 100000;

class Trail {
public:
    explicit Trail(std::size_t bound = kTrailBound);
    void Add(Point p);
    void Clear();
    const std::vector<Point>& Points() const { return points_; }
    const Extent& Bounds() const { return extent_; }  // of every point ever added
    std::size_t Bound() const { return bound_; }
    std::size_t MemoryBytes() const { return points_.capacity() * sizeof(Point); }

private:
    void Thin();

    std::size_t bound_;
    std::vector<Point> points_;
    Extent extent_;
};

// The lowest and highest value an axis has shown.
struct Range {
    bool known = false;
    int32_t low = 0, high = 0;
    void Add(int32_t v);
};

class Tracker {
public:
    static constexpr int kAxes = 4;                  // X, Y, Z, U
    static constexpr std::size_t kProgramsKept = 8;  // programs whose last run is kept

    explicit Tracker(std::size_t bound = kTrailBound);

    // One ended transaction, as the link observer tells it, at `nowMs` (a steady clock).
    void Observe(const uint8_t* request, uint32_t requestLength, const uint8_t* answer,
                 uint32_t answerLength, int status, int64_t nowMs);

    // Reads the window makes itself are bracketed so, and counted apart from the others.
    void BeginOwnRead() { ownRead_ = true; }
    void EndOwnRead() { ownRead_ = false; }
    uint64_t OwnReads() const { return ownReads_; }
    // Whether someone else (an open screen) read the axes within `ms` before `nowMs`.
    bool OthersReadWithin(int64_t nowMs, int64_t ms) const;
    // Whether the controller's last mode reply (register 450) opened a screen that polls
    // the axes (Auto Process, Manual Process) and no other reply has come since.
    bool ScreenReadsAxes() const { return screenReadsAxes_; }
    // Whether that reply entered a screen at all (any but the one that returns to the main
    // window).
    bool ScreenOpen() const { return screenOpen_; }

    bool HasPosition() const { return hasPosition_; }
    int32_t Axis(int axis) const { return axes_[axis]; }
    const Range& AxisRange(int axis) const { return ranges_[axis]; }

    const Trail& Current() const { return current_; }
    // The previous run of the current run's program; null when none was seen whole.
    const Trail* Previous() const { return hasPrevious_ ? &previous_ : nullptr; }
    bool Running() const { return running_; }
    int32_t RunProgram() const { return runProgram_; }  // -1: unknown
    // Counts up whenever anything shown changes.
    uint64_t Generation() const { return generation_; }
    std::size_t MemoryBytes() const;

private:
    void ObserveState(uint16_t state);
    void ObserveAxes(const uint16_t* words, int64_t nowMs);
    void StartRun(bool whole);
    void EndRun();

    bool ownRead_ = false;
    uint64_t ownReads_ = 0;
    bool othersRead_ = false;
    bool screenReadsAxes_ = false;
    bool screenOpen_ = false;
    int64_t othersReadMs_ = 0;

    bool hasPosition_ = false;
    int32_t axes_[kAxes] = {};
    Range ranges_[kAxes];

    bool stateKnown_ = false;
    bool running_ = false;
    bool runWhole_ = false;  // the run's start was seen
    int32_t program_ = -1;   // register 410 as last seen
    int32_t runProgram_ = -1;
    Trail current_;
    Trail previous_;
    bool hasPrevious_ = false;
    std::map<int32_t, Trail> lastRuns_;  // by program, at most kProgramsKept
    std::vector<int32_t> runOrder_;      // programs of lastRuns_, oldest first
    uint64_t generation_ = 0;
};

// What part of the plane a picture shows: the point at its centre (0.01 mm) and the scale
// (pixels per 0.01 mm). Screen y grows downwards, the plane's Y upwards.
struct View {
    double centerX = 0;
    double centerY = 0;
    double scale = 0.01;  // 1 pixel per mm

    double ToPixelX(double x, int width) const { return width / 2.0 + (x - centerX) * scale; }
    double ToPixelY(double y, int height) const { return height / 2.0 - (y - centerY) * scale; }
    double ToPlaneX(double px, int width) const { return centerX + (px - width / 2.0) / scale; }
    double ToPlaneY(double py, int height) const { return centerY - (py - height / 2.0) / scale; }
};

constexpr double kFitMarginPixels = 24;
constexpr double kFitSmallestMm = 10;  // a lone point or a short path shows 10 mm around it
constexpr double kZoomMost = 1000;     // pixels per mm, at most
constexpr double kZoomLeast = 0.001;   // and at least

// The view that shows the whole extent in a picture of width x height pixels, with a margin.
View FitView(const Extent& extent, int width, int height);
// Zooms by `factor` about the pixel (px, py), which keeps the plane's point under it.
void ZoomAbout(View* view, double factor, double px, double py, int width, int height);
// Moves the view with a drag of (dx, dy) pixels.
void Pan(View* view, double dx, double dy);
// The grid's step in 0.01 mm: 1, 2 or 5 times a power of ten, the smallest at least
// `minPixels` apart at the view's scale.
double GridStep(const View& view, double minPixels);

}  // namespace position
