// Program export against the simulated controller: the sample programs as the controller
// prints them, byte-identical across exports, a missing program found by the flash look-up
// and never viewed, the controller left as it was found, and the fewest transactions a page
// allows.
#include <algorithm>
#include <filesystem>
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

// A newline at the end gives no extra empty line, so "a\nb\n" and "a\nb" both have two lines. The
// line counts compared below depend on this.
Lines LinesOf(const std::string& text)
{
    Lines lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Marks the test as failed if the file cannot be read, but returns all the same, so the checks
// that follow still run.
std::string Read(const std::string& path)
{
    std::string text;
    std::string error;
    EXPECT_TRUE(ReadTextFile(path, &text, &error)) << error;
    return text;
}

class ProgramExportTest : public ParamsTest {
protected:
    // Setting named means the programs were asked for by number, so one that is not there appears
    // in the results as Missing. WithoutNamesTakesEveryProgramTheControllerHolds shows the other
    // case, where it is left out.
    static ExportRequest Named(std::vector<int> programs)
    {
        ExportRequest request;
        request.programs = std::move(programs);
        request.named = true;
        request.password = sim::kDefaultParameterPassword;
        return request;
    }
};

TEST_F(ProgramExportTest, WritesTheSamplesAsPrintedTheSameEachTimeAndNamesAMissingOne)
{
    testsupport::TempDir first;
    testsupport::TempDir second;
    std::vector<ProgramExport> results;
    // An empty string means that the export ran to its end; otherwise the text is the reason it
    // stopped. A missing program is not such a reason: it is one of the four results.
    ASSERT_EQ(ExportPrograms(Named({1, 2, 3, 9}), first.Path(), &results, nullptr), "");
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[3].program, 9);
    EXPECT_EQ(results[3].outcome, ProgramExport::Outcome::Missing);
    std::vector<ProgramExport> again;
    ASSERT_EQ(ExportPrograms(Named({1, 2, 3, 9}), second.Path(), &again, nullptr), "");

    for (int p = 1; p <= 3; ++p) {
        // Works because the results keep the order of the request, which starts with 1, 2, 3.
        const ProgramExport& r = results[static_cast<std::size_t>(p - 1)];
        ASSERT_EQ(r.outcome, ProgramExport::Outcome::Written) << p;
        const std::string text = Read(first.Path() + "/program-" + std::to_string(p) + ".txt");
        EXPECT_EQ(text, Read(second.Path() + "/program-" + std::to_string(p) + ".txt")) << p;
        const Lines printed = LinesOf(text);
        const Lines source =
            LinesOf(Read(Controller().FlashDir() + "/" + std::to_string(p) + ".nc"));
        ASSERT_EQ(printed.size(), source.size()) << p;
        EXPECT_EQ(r.lines, static_cast<int>(source.size()));
        std::vector<int> full;
        for (std::size_t i = 0; i < printed.size(); ++i) {
            EXPECT_LE(printed[i].size(), 32u);
            // The printed line starts with a line number and is cut at 32 characters, so it cannot
            // equal the source. The number and its space take 6 characters, which leaves 26, so
            // the first 20 of the source always fit.
            const std::string start =
                source[i].substr(0, std::min<std::size_t>(source[i].size(), 20));
            EXPECT_NE(printed[i].find(start), std::string::npos) << p << ": " << printed[i];
            // Exactly 32 characters means that the line may have been cut. The numbers count from
            // 1, as the controller prints them.
            if (printed[i].size() == 32)
                full.push_back(static_cast<int>(i) + 1);
        }
        EXPECT_EQ(r.fullLines, full) << p;
    }
    // Makes sure the comparison of full lines above had at least one to compare.
    EXPECT_FALSE(results[0].fullLines.empty()) << "the first sample's long comment fills its line";
}

// The program number last written to register 249 before each view command (coil 58).
std::vector<std::string> Viewed(const Lines& written)
{
    std::vector<std::string> viewed;
    // A view sent before a program number was written would show up as "none" and fail the
    // comparison.
    std::string program = "none";
    for (const std::string& w : written) {
        if (w.rfind("W reg 249 = ", 0) == 0)
            program = w;
        if (w == "W coil 58 = 1")
            viewed.push_back(program);
    }
    return viewed;
}

TEST_F(ProgramExportTest, ReadsTenLinesInThreeTransactions)
{
    Controller().SetRegister(387, 3);  // not among the programs exported
    testsupport::TempDir dir;
    std::vector<ProgramExport> results;
    ClearReceived();
    ASSERT_EQ(ExportPrograms(Named({2}), dir.Path(), &results, nullptr), "");  // 19 lines
    Lines window;
    for (const std::string& line : ReceivedLines()) {
        if (line.rfind("R reg 5", 0) == 0 || line.rfind("R reg 6", 0) == 0 ||
            line == "W coil 62 = 1")
            window.push_back(line);
    }
    // 125 registers a read; lines 8 and 18 end within the first read ("     8 G01 Z-2 F200"),
    // so the second read starts at the next line.
    EXPECT_EQ(window, (Lines{"R reg 500 x125", "R reg 628 x32", "W coil 62 = 1", "R reg 500 x125",
                             "R reg 628 x16"}));
    const Lines written = WrittenLines();
    EXPECT_EQ(Viewed(written), Lines{"W reg 249 = 2"});
    // Counts only from the view command on, since coil 55 may also be set before it. With no view
    // at all the count is 0 and the check fails.
    const auto view = std::find(written.begin(), written.end(), "W coil 58 = 1");
    EXPECT_EQ(std::count(view, written.end(), "W coil 55 = 1"), 1) << "the view is left once";
    EXPECT_EQ(Controller().Register(387), 3);
    EXPECT_EQ(Controller().Register(388), 1) << "the flash report shows file 3 again";
    // 12 is the line count of program 3, so the report belongs to the file selected before the
    // export and not to program 2 with its 19 lines.
    EXPECT_EQ(Controller().Register32(391), 12);
}

// A line cut by the end of a read is read on unless its text ended within the part read:
// line 8 fills its 32 characters, line 18 ends exactly where the read ends (26 characters,
// its NUL in the next register), line 9 is short. In the second read of each page.
TEST_F(ProgramExportTest, ALineCutByTheEndOfAReadIsReadWhole)
{
    Lines source;
    for (int n = 1; n <= 18; ++n)
        source.push_back("G00 X" + std::to_string(n));
    source[7] = "G01 X11.111 Y22.222 Z-33.333 F100";
    source[17] = "G01 X1.25 Y2.5 Z-3.5";
    {
        // The inner block closes the file, so its text is on disk before the export looks for it.
        std::ofstream file(Controller().FlashDir() + "/60.nc");
        for (const std::string& line : source)
            file << line << "\n";
    }
    testsupport::TempDir dir;
    std::vector<ProgramExport> results;
    ClearReceived();
    ASSERT_EQ(ExportPrograms(Named({60}), dir.Path(), &results, nullptr), "");
    const Lines printed = LinesOf(Read(dir.Path() + "/program-60.txt"));
    ASSERT_EQ(printed.size(), 18u);
    EXPECT_EQ(printed[7], "    8 G01 X11.111 Y22.222 Z-33.3");
    EXPECT_EQ(printed[8], "    9 G00 X9");
    EXPECT_EQ(printed[17], "   18 G01 X1.25 Y2.5 Z-3.5");
    EXPECT_EQ(results[0].fullLines, (std::vector<int>{8}));
}

TEST_F(ProgramExportTest, ARangeWithMissingProgramsLeavesTheMachineAsItFoundIt)
{
    // The export has to write registers 249 and 387 for its own work, so both get values that the
    // test can recognise afterwards.
    Controller().SetRegister(249, 7);  // the main window's program number
    Controller().SetRegister(387, 2);  // the Upload and Download screen's flash file
    ASSERT_FALSE(Controller().Coil(403));
    const uint16_t stateBefore = Controller().Register(415);
    testsupport::TempDir dir;
    std::vector<ProgramExport> results;
    ClearReceived();
    ASSERT_EQ(ExportPrograms(
                  Named({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}),
                  dir.Path(), &results, nullptr),
              "");
    EXPECT_FALSE(Controller().Coil(403)) << "the export raised \"file not found\"";
    // Only the programs found by the look-up are viewed; viewing one of the other 17 would raise
    // "file not found" on the controller.
    EXPECT_EQ(Viewed(WrittenLines()), (Lines{"W reg 249 = 1", "W reg 249 = 2", "W reg 249 = 3"}));
    EXPECT_EQ(Controller().Register(249), 7);
    EXPECT_EQ(Controller().Register(387), 2);
    EXPECT_EQ(Controller().Register(388), 1) << "the flash report shows file 2 again";
    EXPECT_EQ(Controller().Register32(391), 19);
    EXPECT_EQ(Controller().Register(415), stateBefore) << "a mode was left open";
    ASSERT_EQ(results.size(), 20u);
    for (const ProgramExport& r : results) {
        // The controller holds just the samples 1 to 3, so the other numbers must be reported
        // missing and leave no file.
        const bool present = r.program <= 3;
        EXPECT_EQ(r.outcome,
                  present ? ProgramExport::Outcome::Written : ProgramExport::Outcome::Missing)
            << r.program;
        EXPECT_EQ(std::filesystem::exists(dir.Path() + "/" + ProgramFileName(r.program)), present)
            << r.program;
    }
}

TEST_F(ProgramExportTest, WithoutNamesTakesEveryProgramTheControllerHolds)
{
    {
        std::ofstream extra(Controller().FlashDir() + "/640.nc");
        extra << "G00 X1\nM30\n";
    }
    testsupport::TempDir dir;
    // named is not set here, so the numbers are candidates and not demands.
    ExportRequest request;
    request.programs = EveryProgramNumber();
    request.password = sim::kDefaultParameterPassword;
    std::vector<ProgramExport> results;
    ASSERT_EQ(ExportPrograms(request, dir.Path(), &results, nullptr), "");
    std::vector<int> written;
    for (const ProgramExport& r : results) {
        EXPECT_EQ(r.outcome, ProgramExport::Outcome::Written) << r.program;
        written.push_back(r.program);
    }
    // Of all the numbers tried, only those present give a result, in ascending order.
    EXPECT_EQ(written, (std::vector<int>{1, 2, 3, 640}));
    EXPECT_NE(Read(dir.Path() + "/program-640.txt").find("G00 X1"), std::string::npos);
    EXPECT_FALSE(Controller().Coil(403));
}

TEST_F(ProgramExportTest, ARefusedPasswordLooksNothingUpAndViewsNothing)
{
    testsupport::TempDir dir;
    ExportRequest request = Named({1, 2});
    request.password = sim::kDefaultParameterPassword + 1;
    std::vector<ProgramExport> results;
    ClearReceived();
    const std::string stopped = ExportPrograms(request, dir.Path(), &results, nullptr);
    EXPECT_NE(stopped.find("refused the Up/Down Load password"), std::string::npos) << stopped;
    EXPECT_TRUE(results.empty());
    // The refusal has to come before the first look-up and the first view, so neither coil 30 nor
    // coil 58 may be set.
    for (const std::string& w : WrittenLines()) {
        EXPECT_NE(w, "W coil 30 = 1");
        EXPECT_NE(w, "W coil 58 = 1");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.Path() + "/program-1.txt"));
}

TEST_F(ProgramExportTest, ProgressCountsTheLinesOfEachProgramsKnownTotal)
{
    testsupport::TempDir dir;
    std::vector<ProgramExport> results;
    std::vector<ExportStep> steps;
    // Program 5 does not exist and stands in the middle, so the numbering has to close the gap it
    // leaves.
    ASSERT_EQ(ExportPrograms(Named({2, 5, 3}), dir.Path(), &results,
                             [&](const ExportStep& step) {
                                 steps.push_back(step);
                                 return true;
                             }),
              "");
    int lookUps = 0;
    std::vector<std::string> reading;
    for (const ExportStep& s : steps) {
        if (s.lookingUp) {
            ++lookUps;
            // During the look-up, the count covers all the programs asked for, since it is not yet
            // known which ones exist.
            EXPECT_EQ(s.count, 3);
            continue;
        }
        EXPECT_EQ(s.count, 2) << "two of the three programs are on the controller";
        EXPECT_EQ(s.lines, s.program == 2 ? 19 : 12) << s.program;
        // Index counts from 0 and is written here from 1, so "2:3:10" reads: second program to
        // export, number 3, 10 lines read.
        reading.push_back(std::to_string(s.index + 1) + ":" + std::to_string(s.program) + ":" +
                          std::to_string(s.line));
    }
    EXPECT_EQ(lookUps, 3);
    // One step at the start and one after each page of ten: 19 lines give 0, 10, 19 and 12 lines
    // give 0, 10, 12. Program 3 comes second because 5 was dropped.
    EXPECT_EQ(reading,
              (std::vector<std::string>{"1:2:0", "1:2:10", "1:2:19", "2:3:0", "2:3:10", "2:3:12"}));
}

TEST_F(ProgramExportTest, ProgramListsAreRangesAndNumbers)
{
    std::vector<int> programs;
    std::string error;
    // The 2 is already in the range 1-3 and appears only once in the result; a space after a comma
    // is accepted.
    ASSERT_TRUE(ParseProgramList("1-3, 35,2", &programs, &error)) << error;
    EXPECT_EQ(programs, (std::vector<int>{1, 2, 3, 35}));
    // Each entry breaks one rule: empty text or an empty item, a number below 1 or above 65535, a
    // range that is open, runs backwards or has two dashes, or something other than digits.
    for (const char* bad : {"", "0", "1-", "5-2", "x", "65536", "1,,2", "1-2-3"}) {
        EXPECT_FALSE(ParseProgramList(bad, &programs, &error)) << bad;
        EXPECT_NE(error.find("is not a program number"), std::string::npos) << bad;
    }
}

}  // namespace
}  // namespace paramtest
