// Reads through a noisy line, against the simulated controller: a slave (or a repeater, a
// relay) that sends every answer a second time some milliseconds after it, at the line's pace
// or as fast as a pseudo-terminal goes, and one that answers every request four seconds late.
// Whatever the line does, no read returns a value that another register holds: each read
// either fails or is right.
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "link/access.h"
#include "link/serialport.h"
#include "sim/simulator.h"
#include "tests/link/ptyslave.h"

namespace {

constexpr uint16_t COM = 3;
constexpr uint16_t kFirst = 10;  // registers 10-17 of the user set, each its own value
constexpr uint16_t kRegisters = 8;

uint16_t ValueOf(uint16_t address)
{
    return static_cast<uint16_t>(4000 + 11 * address);
}

struct NoisyLine {
    const char* name;
    bool paced;
    int repeatMs;  // every answer again this long after its end (-1: no copies)
    int lateMs;    // every answer this long after its request (-1: on time)
    int reads;
};

// 200 reads on each line with copies; on the line that answers 4 s late every read costs
// two time-outs and the hold after them, so a handful shows it.
const NoisyLine kLines[] = {
    {"copies_0ms", false, 0, -1, 200},
    {"copies_2ms", false, 2, -1, 200},
    {"copies_4ms", false, 4, -1, 200},
    {"copies_8ms", false, 8, -1, 200},
    {"copies_20ms", false, 20, -1, 200},
    {"copies_50ms", false, 50, -1, 200},
    {"paced_copies_0ms", true, 0, -1, 200},
    {"paced_copies_2ms", true, 2, -1, 200},
    {"paced_copies_4ms", true, 4, -1, 200},
    {"paced_copies_8ms", true, 8, -1, 200},
    {"paced_copies_20ms", true, 20, -1, 200},
    {"paced_copies_50ms", true, 50, -1, 200},
    {"paced_answers_4s_late", true, -1, 4000, 6},
};

class NoisyLineTest : public ::testing::TestWithParam<NoisyLine> {};

TEST_P(NoisyLineTest, EveryReadFailsOrIsRight)
{
    const NoisyLine& line = GetParam();
    sim::Options options;
    options.pace = line.paced;
    options.repeatMs = line.repeatMs;
    options.lateMs = line.lateMs;
    sim::Simulator controller(options);
    std::string error;
    ASSERT_TRUE(controller.Start(&error)) << error;
    for (uint16_t i = 0; i < kRegisters; ++i)
        controller.SetRegister(static_cast<uint16_t>(kFirst + i), ValueOf(kFirst + i));
    ComDir dir;
    dir.Link(COM, controller.DevicePath());
    ASSERT_EQ(InitControllerLink(), ACCESS_OK);
    ASSERT_EQ(OpenControllerLink(COM), ACCESS_OK);

    const LinkCounts before = LinkCounters();
    int right = 0, wrong = 0, failed = 0;
    for (int read = 0; read < line.reads; ++read) {
        const uint16_t address = static_cast<uint16_t>(kFirst + read % kRegisters);
        uint16_t value = 0;
        if (ReadRegisters(address, 1, &value) != ACCESS_OK) {
            ++failed;
            ASSERT_EQ(OpenControllerLink(COM), ACCESS_OK);
        } else if (value != ValueOf(address)) {
            ++wrong;
        } else {
            ++right;
        }
    }
    const LinkCounts after = LinkCounters();
    CloseControllerLink();
    controller.Stop();

    EXPECT_EQ(wrong, 0) << right << " right, " << failed << " failed";
    std::printf("%s: %d right, %d wrong, %d failed; %llu surplus bytes, %llu late answers, "
                "%llu failures\n",
                line.name, right, wrong, failed,
                static_cast<unsigned long long>(after.surplusBytes - before.surplusBytes),
                static_cast<unsigned long long>(after.lateAnswers - before.lateAnswers),
                static_cast<unsigned long long>(after.failures - before.failures));
    if (line.repeatMs >= 0) {
        // The copies are seen, and a copy alone never fails a read for good.
        EXPECT_GT(after.surplusBytes, before.surplusBytes);
        EXPECT_GT(right, failed) << "the line with copies is still usable";
    } else {
        EXPECT_EQ(after.failures - before.failures, static_cast<uint64_t>(failed));
        EXPECT_GT(after.lateAnswers, before.lateAnswers);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, NoisyLineTest, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<NoisyLine>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
