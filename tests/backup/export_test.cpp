// Program export against the simulated controller: the sample programs as the controller
// prints them, byte-identical across exports, a missing program skipped and named, and the
// fewest transactions a page allows.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/access.h"
#include "platform/textfile.h"
#include "screens/export.h"
#include "tests/params/common.h"

namespace paramtest {
namespace {

using Lines = std::vector<std::string>;

Lines LinesOf(const std::string& text) {
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Read(const std::string& path) {
    std::string text;
    std::string error;
    EXPECT_TRUE(ReadTextFile(path, &text, &error)) << error;
    return text;
}

using ProgramExportTest = ParamsTest;

TEST_F(ProgramExportTest, WritesTheSamplesAsPrintedTheSameEachTimeAndNamesAMissingOne) {
    testsupport::TempDir first;
    testsupport::TempDir second;
    std::vector<ProgramExport> results;
    ASSERT_EQ(ExportPrograms({1, 2, 3, 9}, first.Path(), &results, nullptr), "");
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[3].program, 9);
    EXPECT_EQ(results[3].outcome, ProgramExport::Outcome::Missing);
    std::vector<ProgramExport> again;
    ASSERT_EQ(ExportPrograms({1, 2, 3, 9}, second.Path(), &again, nullptr), "");

    for (int p = 1; p <= 3; ++p) {
        const ProgramExport& r = results[static_cast<std::size_t>(p - 1)];
        ASSERT_EQ(r.outcome, ProgramExport::Outcome::Written) << p;
        const std::string text = Read(first.Path() + "/program-" + std::to_string(p) + ".txt");
        EXPECT_EQ(text, Read(second.Path() + "/program-" + std::to_string(p) + ".txt")) << p;
        const Lines printed = LinesOf(text);
        const Lines source = LinesOf(Read(Controller().FlashDir() + "/" + std::to_string(p) + ".nc"));
        ASSERT_EQ(printed.size(), source.size()) << p;
        EXPECT_EQ(r.lines, static_cast<int>(source.size()));
        std::vector<int> full;
        for (std::size_t i = 0; i < printed.size(); ++i) {
            EXPECT_LE(printed[i].size(), 32u);
            const std::string start = source[i].substr(0, std::min<std::size_t>(source[i].size(), 20));
            EXPECT_NE(printed[i].find(start), std::string::npos) << p << ": " << printed[i];
            if (printed[i].size() == 32) full.push_back(static_cast<int>(i) + 1);
        }
        EXPECT_EQ(r.fullLines, full) << p;
    }
    EXPECT_FALSE(results[0].fullLines.empty()) << "the first sample's long comment fills its line";
}

TEST_F(ProgramExportTest, ReadsTenLinesInThreeTransactions) {
    testsupport::TempDir dir;
    std::vector<ProgramExport> results;
    ClearReceived();
    ASSERT_EQ(ExportPrograms({2}, dir.Path(), &results, nullptr), "");  // 19 lines
    Lines window;
    for (const std::string& line : ReceivedLines()) {
        if (line.rfind("R reg 5", 0) == 0 || line.rfind("R reg 6", 0) == 0 || line == "W coil 62 = 1")
            window.push_back(line);
    }
    EXPECT_EQ(window, (Lines{"R reg 500 x112", "R reg 612 x48", "W coil 62 = 1", "R reg 500 x112",
                             "R reg 612 x32"}));
    const Lines received = ReceivedLines();
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(received.front(), "W reg 249 = 2");
    EXPECT_EQ(WrittenLines().back(), "W coil 55 = 1");
}

TEST_F(ProgramExportTest, ProgramListsAreRangesAndNumbers) {
    std::vector<int> programs;
    std::string error;
    ASSERT_TRUE(ParseProgramList("1-3, 35,2", &programs, &error)) << error;
    EXPECT_EQ(programs, (std::vector<int>{1, 2, 3, 35}));
    for (const char* bad : {"", "0", "1-", "5-2", "x", "65536", "1,,2", "1-2-3"}) {
        EXPECT_FALSE(ParseProgramList(bad, &programs, &error)) << bad;
        EXPECT_NE(error.find("is not a program number"), std::string::npos) << bad;
    }
}

}  // namespace
}  // namespace paramtest
