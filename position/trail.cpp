/*
 * Turns the raw bytes of link transactions into what the window draws, and does the arithmetic of
 * its view. Tracker::Observe decodes a good transaction and hands the state word to ObserveState,
 * which starts and ends runs, and the axis words to ObserveAxes, which extends the current trail.
 * A run seen from its start is stored under its program when it ends and comes back as the
 * previous path when that program next starts. A rising generation number tells the window that
 * something has to be drawn again.
 */
#include "position/trail.h"

#include <algorithm>

#include "link/modbus.h"
#include "link/framedecode.h"
#include "link/registermap.h"

namespace position {

namespace {

constexpr std::size_t kFirstGrowth = 1024;

// A paused run is still under way: pausing does not end it, and resuming does not clear its path.
bool InRun(uint16_t state)
{
    return state == STATE_RUNNING || state == STATE_PAUSED;
}

// The low word comes first: low 1 and high 1 make 65537, and low 0xFFFE with high 0xFFFF makes -2.
// The high word is widened before the shift, which would otherwise overflow an int.
int32_t Join(uint16_t low, uint16_t high)
{
    return static_cast<int32_t>(static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16));
}

}  // namespace

bool ReadWords(const uint8_t* request, uint32_t requestLength, const uint8_t* answer,
               uint32_t answerLength, uint16_t start, uint16_t count, uint16_t* words)
{
    ModbusFrameView sent;
    ModbusFrameView got;
    // The request is decoded first, because a Modbus read answer does not carry the address it
    // starts at.
    if (!Modbus_DecodeRequest(request, requestLength, &sent) ||
        sent.function != MB_FC_READ_HOLDING_REGISTERS ||
        !Modbus_DecodeAnswer(sent, answer, answerLength, &got) ||
        !Modbus_FrameHolds(got, start, count))
        return false;
    // The read may be wider than what is asked for: with start 415 and a frame that starts at 410,
    // the first word is taken at offset 5.
    for (uint16_t i = 0; i < count; ++i)
        words[i] = Modbus_FrameRegister(got, static_cast<uint32_t>(start - got.start) + i);
    return true;
}

// Looks at the request alone, so the caller must already know that the transaction succeeded. The
// value is left untouched on false.
bool WrittenWord(const uint8_t* request, uint32_t requestLength, uint16_t address, uint16_t* value)
{
    ModbusFrameView sent;
    if (!Modbus_DecodeRequest(request, requestLength, &sent) ||
        (sent.function != MB_FC_WRITE_SINGLE_REGISTER &&
         sent.function != MB_FC_WRITE_MULTIPLE_REGISTERS) ||
        !Modbus_FrameHolds(sent, address, 1))
        return false;
    *value = Modbus_FrameRegister(sent, static_cast<uint32_t>(address - sent.start));
    return true;
}

void Extent::Add(Point p)
{
    if (empty) {
        minX = maxX = p.x;
        minY = maxY = p.y;
        empty = false;
        return;
    }
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
}

void Extent::Add(const Extent& other)
{
    // An empty extent holds zeros, and adding its corners would stretch this one to the origin.
    if (other.empty)
        return;
    Add(Point{other.minX, other.minY});
    Add(Point{other.maxX, other.maxY});
}

// Four is the smallest bound at which Thin always frees a place: 4 points become 3, while 3 or 2
// would stay as they are.
Trail::Trail(std::size_t bound) : bound_(std::max<std::size_t>(bound, 4)) {}

void Trail::Add(Point p)
{
    if (!points_.empty() && points_.back() == p)
        return;
    // Extended before any thinning, so the bounds still cover points that are dropped later.
    extent_.Add(p);
    if (points_.size() >= bound_)
        Thin();
    // The storage grows to the bound and never past it.
    if (points_.size() == points_.capacity())
        points_.reserve(std::min(bound_, std::max(kFirstGrowth, 2 * points_.capacity())));
    points_.push_back(p);
}

void Trail::Clear()
{
    // The storage is kept for the next run; only the points and their bounds go.
    points_.clear();
    extent_ = Extent{};
}

// The older half keeps its first point and every second one after it; the newer half stays.
void Trail::Thin()
{
    // At 100000 points the older 50000 shrink to 25000, leaving 75000. Repeated thinning makes the
    // oldest part ever coarser.
    const std::size_t older = points_.size() / 2;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < older; i += 2)
        points_[kept++] = points_[i];
    std::move(points_.begin() + static_cast<std::ptrdiff_t>(older), points_.end(),
              points_.begin() + static_cast<std::ptrdiff_t>(kept));
    points_.resize(kept + (points_.size() - older));
}

void Range::Add(int32_t v)
{
    if (!known) {
        low = high = v;
        known = true;
        return;
    }
    low = std::min(low, v);
    high = std::max(high, v);
}

Tracker::Tracker(std::size_t bound) : current_(bound), previous_(bound) {}

void Tracker::Observe(const uint8_t* request, uint32_t requestLength, const uint8_t* answer,
                      uint32_t answerLength, int status, int64_t nowMs)
{
    // A failed transaction changes nothing, not even the time of the last read by others.
    if (status != MB_OK || request == nullptr)
        return;
    uint16_t words[REG_AXIS_POSITIONS_COUNT];
    uint16_t word = 0;
    // The state is handled before the axes, so when one read covers both, the position lands in
    // the path of the run that has just started.
    if (ReadWords(request, requestLength, answer, answerLength, REG_STATE, 1, &word))
        ObserveState(word);
    if (ReadWords(request, requestLength, answer, answerLength, REG_AUTO_PROGRAM, 1, &word) ||
        WrittenWord(request, requestLength, REG_AUTO_PROGRAM, &word))
        program_ = word;
    // A zero reply leaves both flags as they were.
    if (ReadWords(request, requestLength, answer, answerLength, REG_REPLY, 1, &word) && word != 0) {
        screenReadsAxes_ = word == REPLY_AUTO_ENTERED || word == REPLY_MANUAL_ENTERED;
        screenOpen_ = word != REPLY_MODE_LEFT;
    }
    if (ReadWords(request, requestLength, answer, answerLength, REG_AXIS_POSITIONS,
                  REG_AXIS_POSITIONS_COUNT, words))
        ObserveAxes(words, nowMs);
}

bool Tracker::OthersReadWithin(int64_t nowMs, int64_t ms) const
{
    return othersRead_ && nowMs - othersReadMs_ < ms;
}

void Tracker::ObserveAxes(const uint16_t* words, int64_t nowMs)
{
    // An own read must not count as someone else's, or the feed would hold itself back for
    // kOthersReadMs after each one.
    if (ownRead_) {
        ++ownReads_;
    } else {
        othersRead_ = true;
        othersReadMs_ = nowMs;
    }
    for (int axis = 0; axis < kAxes; ++axis) {
        axes_[axis] = Join(words[2 * axis], words[2 * axis + 1]);
        ranges_[axis].Add(axes_[axis]);
    }
    hasPosition_ = true;
    // Points are added outside a run too, so the path goes on after its end until the next start
    // clears it.
    current_.Add(Point{axes_[AXIS_X], axes_[AXIS_Y]});
    ++generation_;
}

void Tracker::ObserveState(uint16_t state)
{
    const bool wasKnown = stateKnown_;
    stateKnown_ = true;
    if (!running_ && state == STATE_RUNNING)
        StartRun(wasKnown);  // a run under way when the panel came is not whole
    else if (running_ && !InRun(state))
        EndRun();
}

void Tracker::StartRun(bool whole)
{
    running_ = true;
    runWhole_ = whole;
    // Fixed for the whole run, so a program chosen meanwhile does not relabel it.
    runProgram_ = program_;
    current_.Clear();
    if (hasPosition_)
        current_.Add(Point{axes_[AXIS_X], axes_[AXIS_Y]});  // the tool starts where it stands
    const auto last = lastRuns_.find(runProgram_);
    hasPrevious_ = last != lastRuns_.end();
    // A copy, so the path before this one stays on show after EndRun has replaced the stored entry
    // with the run just ended.
    if (hasPrevious_)
        previous_ = last->second;
    else
        previous_.Clear();
    ++generation_;
}

void Tracker::EndRun()
{
    running_ = false;
    ++generation_;
    if (!runWhole_)
        return;
    // Moves the program to the newest place. Without the removal it would stand in the list twice,
    // and the list would no longer match the map.
    runOrder_.erase(std::remove(runOrder_.begin(), runOrder_.end(), runProgram_), runOrder_.end());
    runOrder_.push_back(runProgram_);
    lastRuns_.insert_or_assign(runProgram_, current_);
    // A ninth program pushes out the one whose last whole run ended longest ago.
    if (runOrder_.size() > kProgramsKept) {
        lastRuns_.erase(runOrder_.front());
        runOrder_.erase(runOrder_.begin());
    }
}

std::size_t Tracker::MemoryBytes() const
{
    std::size_t bytes = current_.MemoryBytes() + previous_.MemoryBytes();
    for (const auto& [program, trail] : lastRuns_)
        bytes += trail.MemoryBytes();
    return bytes;
}

View FitView(const Extent& extent, int width, int height)
{
    View view;
    if (extent.empty)
        return view;
    const double hundredths = 100;
    const double spanX = std::max<double>(extent.maxX - extent.minX, kFitSmallestMm * hundredths);
    const double spanY = std::max<double>(extent.maxY - extent.minY, kFitSmallestMm * hundredths);
    // At least one pixel of room keeps the scale positive in a picture smaller than its margins.
    const double roomX = std::max(1.0, width - 2 * kFitMarginPixels);
    const double roomY = std::max(1.0, height - 2 * kFitMarginPixels);
    view.centerX = (static_cast<double>(extent.minX) + extent.maxX) / 2;
    view.centerY = (static_cast<double>(extent.minY) + extent.maxY) / 2;
    // The tighter direction decides. An extent of 20000 by 10000 in 520 x 480 has room for 472 x
    // 432, which allows 0.0236 and 0.0432; 0.0236 is taken.
    view.scale = std::clamp(std::min(roomX / spanX, roomY / spanY), kZoomLeast / hundredths,
                            kZoomMost / hundredths);
    return view;
}

void ZoomAbout(View* view, double factor, double px, double py, int width, int height)
{
    // The plane point is taken before the scale changes. At pixel 360 of 520, with centre 0 and
    // scale 0.01, it is 10000; zooming by 2 moves the centre to 5000, which puts 10000 at pixel
    // 360 again.
    const double x = view->ToPlaneX(px, width);
    const double y = view->ToPlaneY(py, height);
    view->scale = std::clamp(view->scale * factor, kZoomLeast / 100, kZoomMost / 100);
    // The same plane point under the pixel again.
    view->centerX = x - (px - width / 2.0) / view->scale;
    view->centerY = y + (py - height / 2.0) / view->scale;
}

void Pan(View* view, double dx, double dy)
{
    // The centre moves against the drag, so the drawing follows the mouse: 50 pixels to the right
    // at scale 0.01 take 5000 off centerX. Y has the other sign because screen y grows downwards.
    view->centerX -= dx / view->scale;
    view->centerY += dy / view->scale;
}

double GridStep(const View& view, double minPixels)
{
    // At 60 pixels and scale 0.01 lines must be 6000 apart. 1000, 2000 and 5000 are too close, so
    // the next power gives 10000, or 100 mm.
    const double least = minPixels / view.scale;
    double power = 1;
    while (power * 10 <= least)
        power *= 10;
    while (power > least && power > 1)
        power /= 10;
    for (;;) {
        for (const double m : {1.0, 2.0, 5.0}) {
            if (m * power >= least)
                return m * power;
        }
        power *= 10;
    }
}

}  // namespace position
