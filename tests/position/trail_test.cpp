// The position window's model without Qt: which transactions it takes the axes, the state and
// the program from, how it keeps the runs' paths, how it bounds a long path, and the views.
#include "position/trail.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/position/frames.h"

namespace {

using position::Point;
using position::Tracker;
using position::Trail;
using positiontest::AxisWords;
using positiontest::Frames;
using positiontest::Put16;
using positiontest::Read;

using positiontest::Feed;

// Z and U stay 0, as the paths hold only X and Y. The time matters only to tests that ask when the
// axes were last read.
void Axes(Tracker* t, int32_t x, int32_t y, int64_t nowMs = 0)
{
    Feed(t, Read(416, AxisWords(x, y, 0, 0)), nowMs);
}

void State(Tracker* t, uint16_t state)
{
    Feed(t, Read(415, {state}));
}

void Program(Tracker* t, uint16_t number)
{
    Feed(t, Read(410, {number}));
}

// Values of register 415. Going from standby to running starts a run, pausing and running again
// continues it, and standby ends it.
constexpr uint16_t kStandby = 1;
constexpr uint16_t kRunning = 3;
constexpr uint16_t kPaused = 5;

TEST(PositionDecode, AxesComeFromReadsThatCoverRegisters416To423)
{
    struct Case {
        const char* what;
        Frames frames;
        int status;
        bool taken;
    };
    Frames exception = Read(416, AxisWords(1, 2, 3, 4));
    // An exception answer carries the function with its high bit set (3 becomes 0x83) and a code,
    // and no registers. The request still asks for the axes, so the tracker has to look at the
    // answer too.
    exception.answer = {8, 0x83, 2};
    Frames shortAnswer = Read(416, AxisWords(1, 2, 3, 4));
    // Takes away the last register, while the byte count in the answer still says 16.
    shortAnswer.answer.resize(shortAnswer.answer.size() - 2);
    // The read then covers 415-423, so the axes start one word into the data and must be found by
    // the request's start address.
    std::vector<uint16_t> wide = {7};  // register 415, then the axes
    for (const uint16_t w : AxisWords(1, 2, 3, 4))
        wide.push_back(w);
    const Case cases[] = {
        {"the axes alone", Read(416, AxisWords(1, 2, 3, 4)), 0, true},
        {"state and axes in one read", Read(415, wide), 0, true},
        {"half of them", Read(416, {1, 0, 2, 0}), 0, false},
        {"from 418 on", Read(418, AxisWords(1, 2, 3, 4)), 0, false},
        {"input registers", Read(416, AxisWords(1, 2, 3, 4), 4), 0, false},
        {"an exception answer", exception, 0, false},
        {"an answer cut short", shortAnswer, 0, false},
        {"a failed transaction", Read(416, AxisWords(1, 2, 3, 4)), 4, false},
    };
    for (const Case& c : cases) {
        // A fresh tracker for each case, so that a position taken in one cannot hide a refusal in
        // the next.
        Tracker t;
        Feed(&t, c.frames, 0, c.status);
        EXPECT_EQ(t.HasPosition(), c.taken) << c.what;
        if (c.taken) {
            EXPECT_EQ(t.Axis(0), 1) << c.what;
            EXPECT_EQ(t.Axis(1), 2) << c.what;
            EXPECT_EQ(t.Axis(2), 3) << c.what;
            EXPECT_EQ(t.Axis(3), 4) << c.what;
        }
    }
}

TEST(PositionDecode, ThirtyTwoBitValuesAreLowWordFirstAndSigned)
{
    Tracker t;
    // -1205 is 0xFFFFFB4B and travels as 0xFB4B, 0xFFFF; 70000 is 0x00011170 and travels as
    // 0x1170, 0x0001. The last two are the ends of the signed range, the lower one written as a
    // subtraction because 2147483648 does not fit an int.
    Feed(&t, Read(416, AxisWords(-1205, 70000, -2147483647 - 1, 2147483647)));
    EXPECT_EQ(t.Axis(0), -1205);
    EXPECT_EQ(t.Axis(1), 70000);
    EXPECT_EQ(t.Axis(2), -2147483647 - 1);
    EXPECT_EQ(t.Axis(3), 2147483647);
    // A position is recorded even though no state has been read yet.
    ASSERT_EQ(t.Current().Points().size(), 1u);
    EXPECT_EQ(t.Current().Points().back(), (Point{-1205, 70000}));
}

TEST(PositionDecode, TheRunsProgramIsRegister410ReadOrWritten)
{
    Tracker t;
    Frames single;  // function 6: register 410 = 12
    single.request = {8, 6};
    Put16(&single.request, 410);
    Put16(&single.request, 12);
    // The answer to function 6 repeats the request.
    single.answer = single.request;
    Feed(&t, single);
    // Each part of the test passes through standby to running, so that a new run starts with the
    // program just set.
    State(&t, kStandby);
    State(&t, kRunning);
    EXPECT_EQ(t.RunProgram(), 12);

    // The request holds the start, the quantity 2, the byte count 4 and then the values. Register
    // 410 is the second value, so taking the first would give 99. The answer has only the start
    // (0x0199 is 409) and the quantity, which leaves the request as the source of the program.
    Frames several;  // function 16 over 409-410: 410 = 7
    several.request = {8, 16};
    Put16(&several.request, 409);
    Put16(&several.request, 2);
    several.request.push_back(4);
    Put16(&several.request, 99);
    Put16(&several.request, 7);
    several.answer = {8, 16, 0x01, 0x99, 0, 2};
    Feed(&t, several);
    State(&t, kStandby);
    State(&t, kRunning);
    EXPECT_EQ(t.RunProgram(), 7);

    Program(&t, 3);  // a read of 410 (Auto Process shows it)
    Frames other;    // a write of 411 is not the program
    other.request = {8, 6};
    Put16(&other.request, 411);
    Put16(&other.request, 55);
    other.answer = other.request;
    Feed(&t, other);
    State(&t, kStandby);
    State(&t, kRunning);
    // The write to 411 must leave the 3 that was read before it, not set 55.
    EXPECT_EQ(t.RunProgram(), 3);
}

// One whole run of `program` along `points`.
void WholeRun(Tracker* t, uint16_t program, const std::vector<Point>& points)
{
    // Expects the tracker to be in standby, or the running state would not start a new run. The
    // path also gets the tool's place before the run as its first point, if a position is known.
    Program(t, program);
    State(t, kRunning);
    for (const Point& p : points)
        Axes(t, p.x, p.y);
    State(t, kStandby);
}

TEST(PositionRuns, ThePreviousRunIsTheLastWholeRunOfTheSameProgram)
{
    Tracker t;
    State(&t, kRunning);  // a run already under way when the panel came
    Axes(&t, 5, 5);
    State(&t, kStandby);
    // Moves the tool to where the next run is to start.
    Axes(&t, 0, 0);

    Program(&t, 1);
    State(&t, kRunning);
    EXPECT_TRUE(t.Running());
    EXPECT_EQ(t.Previous(), nullptr) << "the run seen only in part is no previous run";
    Axes(&t, 100, 0);
    // A pause does not end the run: the point that comes during it belongs to the same path, and
    // so does what follows the resumption.
    State(&t, kPaused);
    Axes(&t, 100, 50);
    State(&t, kRunning);  // resumed: the same run
    Axes(&t, 0, 50);
    State(&t, kStandby);
    EXPECT_FALSE(t.Running());
    const std::vector<Point> first = {{0, 0}, {100, 0}, {100, 50}, {0, 50}};
    EXPECT_EQ(t.Current().Points(), first) << "the run starts where the tool stands";

    WholeRun(&t, 2, {{9, 9}});
    // The last whole run was of program 1 and must not be offered for program 2.
    EXPECT_EQ(t.Previous(), nullptr) << "program 2 had not run before";

    Program(&t, 1);
    State(&t, kRunning);
    ASSERT_NE(t.Previous(), nullptr);
    // Program 1 gets its own last run back although program 2 ran in between.
    EXPECT_EQ(t.Previous()->Points(), first);
    // The new path starts with a single point, where program 2 left the tool.
    EXPECT_EQ(t.Current().Points(), (std::vector<Point>{{9, 9}}));
    Axes(&t, 1, 1);
    State(&t, kStandby);

    Program(&t, 2);
    State(&t, kRunning);
    ASSERT_NE(t.Previous(), nullptr);
    // Program 2 had started at (0, 50), where the first run of program 1 ended. The later run of
    // program 1 has not touched this path.
    EXPECT_EQ(t.Previous()->Points(), (std::vector<Point>{{0, 50}, {9, 9}}));
}

TEST(PositionRuns, OnlyTheLastRunsOfAFewProgramsAreKept)
{
    Tracker t;
    // Without this the first run would count as seen only in part and would not be kept.
    State(&t, kStandby);
    // One program more than is kept, so storing the last run pushes out that of program 1.
    for (uint16_t program = 1; program <= Tracker::kProgramsKept + 1; ++program)
        WholeRun(&t, program, {{program, 0}});
    Program(&t, 1);  // the oldest has gone
    State(&t, kRunning);
    EXPECT_EQ(t.Previous(), nullptr);
    State(&t, kStandby);  // kept now, in the place of the next oldest (program 2)
    Program(&t, 3);
    State(&t, kRunning);
    ASSERT_NE(t.Previous(), nullptr);
    // Only the end is compared, because the path begins at (2, 0), where program 2 left the tool.
    EXPECT_EQ(t.Previous()->Points().back(), (Point{3, 0}));
}

TEST(PositionReads, OwnReadsAreCountedApartFromTheScreens)
{
    Tracker t;
    // Before any read the answer is no, even at time 0.
    EXPECT_FALSE(t.OthersReadWithin(0, 2000));
    // Axis reads between the begin and end calls are the window's own; those outside are a
    // screen's.
    t.BeginOwnRead();
    Axes(&t, 1, 1, 1000);
    t.EndOwnRead();
    EXPECT_EQ(t.OwnReads(), 1u);
    EXPECT_FALSE(t.OthersReadWithin(1000, 2000)) << "its own read is no screen's";
    Axes(&t, 2, 2, 5000);
    EXPECT_EQ(t.OwnReads(), 1u);
    EXPECT_TRUE(t.OthersReadWithin(5000, 2000));
    // The limit itself is outside: 6999 - 5000 = 1999 is within 2000, while 7000 - 5000 = 2000 is
    // not.
    EXPECT_TRUE(t.OthersReadWithin(6999, 2000));
    EXPECT_FALSE(t.OthersReadWithin(7000, 2000));
}

TEST(PositionReads, TheModeRepliesTellWhetherAScreenIsOpenAndWhetherItPollsTheAxes)
{
    struct Case {
        std::vector<uint16_t> replies;  // register 450 as read, in order
        bool screenReads;
        bool screenOpen;
    };
    const Case cases[] = {
        {{}, false, false},
        {{10, 14}, true, true},    // Auto Process entered
        {{10, 15}, true, true},    // Manual Process entered
        {{14, 0}, true, true},     // no answer yet to a later command: as it was
        {{14, 10}, false, false},  // left
        {{15, 16}, false, true},   // another screen (Edit Program)
        {{20, 10}, false, false},  // G-code View entered and left
        {{18, 10, 14, 14}, true, true},
    };
    for (const Case& c : cases) {
        Tracker t;
        // The replies go in one after another, since a reply of 0 keeps what the one before it
        // said.
        for (const uint16_t reply : c.replies)
            Feed(&t, Read(450, {reply}));
        // The two answers differ for a screen that does not poll the axes: after 16 a screen is
        // open, but the window still has to read for itself.
        EXPECT_EQ(t.ScreenReadsAxes(), c.screenReads) << ::testing::PrintToString(c.replies);
        EXPECT_EQ(t.ScreenOpen(), c.screenOpen) << ::testing::PrintToString(c.replies);
    }
}

TEST(PositionTrail, ALongPathIsThinnedToItsBoundKeepingTheNewestWhole)
{
    constexpr std::size_t kBound = 1000;
    Trail trail(kBound);
    constexpr int32_t kCount = 20 * kBound;
    std::size_t mostBytes = 0;
    for (int32_t i = 0; i < kCount; ++i) {
        // X grows by 1 with each point, so any point that is thinned out shows as a larger step in
        // X.
        trail.Add(Point{i, -i});
        trail.Add(Point{i, -i});  // the tool stands: nothing new
        // Checked after every addition, as the path may not pass its bound even for a moment.
        ASSERT_LE(trail.Points().size(), kBound);
        mostBytes = std::max(mostBytes, trail.MemoryBytes());
    }
    EXPECT_LE(mostBytes, kBound * sizeof(Point)) << "the storage never grows past the bound";
    const std::vector<Point>& points = trail.Points();
    // Thinning may not empty the path either: at least 500 of the 1000 places are in use at the
    // end.
    EXPECT_GE(points.size(), kBound / 2);
    EXPECT_EQ(points.front(), (Point{0, 0})) << "the start stays";
    EXPECT_EQ(points.back(), (Point{kCount - 1, -(kCount - 1)}));
    // Strictly rising X also shows that the repeated points were not stored.
    for (std::size_t i = 1; i < points.size(); ++i)
        ASSERT_LT(points[i - 1].x, points[i].x) << "the order stays";
    // The newest quarter of the bound is every point, as it came.
    for (std::size_t i = points.size() - kBound / 4; i < points.size(); ++i)
        ASSERT_EQ(points[i].x - points[i - 1].x, 1) << i;
    EXPECT_EQ(trail.Bounds().minX, 0);
    EXPECT_EQ(trail.Bounds().maxX, kCount - 1);
    EXPECT_EQ(trail.Bounds().minY, -(kCount - 1));
}

TEST(PositionView, FitShowsTheWholeExtentWithinTheMargin)
{
    struct Case {
        // Written as a flag, then minX, minY, maxX and maxY.
        position::Extent extent;
        int width, height;
    };
    const Case cases[] = {
        {{false, 0, 0, 4000, 3000}, 400, 300},
        {{false, -50000, 100, 20000, 200}, 640, 480},   // long and flat
        {{false, 1234, -5678, 1234, -5678}, 300, 300},  // one point
    };
    for (const Case& c : cases) {
        // The single point has neither width nor height, so the scale cannot come from dividing by
        // its size alone.
        const position::View v = position::FitView(c.extent, c.width, c.height);
        // Half a pixel of slack on the margin.
        const double m = position::kFitMarginPixels - 0.5;
        for (const double x : {c.extent.minX, c.extent.maxX}) {
            EXPECT_GE(v.ToPixelX(x, c.width), m);
            EXPECT_LE(v.ToPixelX(x, c.width), c.width - m);
        }
        for (const double y : {c.extent.minY, c.extent.maxY}) {
            EXPECT_GE(v.ToPixelY(y, c.height), m);
            EXPECT_LE(v.ToPixelY(y, c.height), c.height - m);
        }
        // A higher Y must have a smaller pixel row. The 0.001 lets the single point pass, where
        // both rows are equal.
        EXPECT_LT(v.ToPixelY(c.extent.maxY, c.height), v.ToPixelY(c.extent.minY, c.height) + 0.001)
            << "Y grows upwards";
    }
}

TEST(PositionView, ZoomKeepsThePointUnderThePointerAndPanFollowsTheDrag)
{
    position::View v = position::FitView({false, 0, 0, 4000, 3000}, 400, 300);
    // The plane point under pixel (100, 50), taken before the zoom so that its place can be
    // checked afterwards.
    const double x = v.ToPlaneX(100, 400), y = v.ToPlaneY(50, 300);
    position::ZoomAbout(&v, 2.5, 100, 50, 400, 300);
    EXPECT_NEAR(v.ToPixelX(x, 400), 100, 1e-6);
    EXPECT_NEAR(v.ToPixelY(y, 300), 50, 1e-6);
    const double before = v.ToPixelX(0, 400), beforeY = v.ToPixelY(0, 300);
    // The pan is in pixels and the picture follows it: -20 moves it up, against the direction of
    // the plane's Y.
    position::Pan(&v, 30, -20);
    EXPECT_NEAR(v.ToPixelX(0, 400), before + 30, 1e-6);
    EXPECT_NEAR(v.ToPixelY(0, 300), beforeY - 20, 1e-6);
}

TEST(PositionView, GridStepsAreOneTwoOrFiveTimesAPowerOfTen)
{
    struct Case {
        double scale;  // pixels per 0.01 mm
        double step;   // 0.01 mm
    };
    const Case cases[] = {
        {1.0, 100},      // 100 px a mm: 60 px is 0.6 mm, so 1 mm
        {0.01, 10000},   // 1 px a mm: 100 mm
        {0.02, 5000},    // 2 px a mm: 30 mm, so 50 mm
        {0.004, 20000},  // 0.4 px a mm: 150 mm, so 200 mm
        {100.0, 1},      // closer than the smallest step
    };
    for (const Case& c : cases) {
        position::View v;
        v.scale = c.scale;
        // The step is the smallest allowed one that is at least 60 pixels wide. At a scale of 0.02
        // that takes 60 / 0.02 = 3000, and the next step up is 5000.
        EXPECT_DOUBLE_EQ(position::GridStep(v, 60), c.step) << c.scale;
    }
}

}  // namespace
