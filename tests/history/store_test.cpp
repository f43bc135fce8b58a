// The history file itself, a real SQLite file in a fresh folder: how it is made, what a
// damaged or newer file becomes, runs left open, pruning, the filters, and the texts of
// dates and CSV.
#include "history/store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "history/recorder.h"
#include "history/report.h"
#include "tests/support/controller.h"

namespace {

using history::Millis;
using history::Store;
using history::Table;

constexpr Millis kT0 = 1797372000000;  // 2026-12-15T22:00:00Z
// The LL suffix has the product worked out in 64 bits. A day, 86,400,000 ms, would still fit an
// int, but the 800 and 900 day offsets used below would not.
constexpr Millis kDay = 24LL * 3600 * 1000;

// GoogleTest builds a new fixture object for each test, so no test sees another's history file.
class StoreTest : public ::testing::Test {
protected:
    testsupport::TempDir dir;
    // Built from dir, so dir has to stay declared above it: members are initialised in the order
    // of their declaration.
    std::string path = dir.Path() + "/history/m1.sqlite";

    // Gathers what Query hands to its callback, in the order it comes. A failed query marks the
    // test as failed but does not end it, and the rows received up to then are still returned.
    std::vector<history::Row> Rows(Store& s, Table table, history::Filter f = {})
    {
        std::vector<history::Row> rows;
        std::string error;
        EXPECT_TRUE(s.Query(
            table, f, [&rows](const history::Row& r) { rows.push_back(r); }, &error))
            << error;
        return rows;
    }
    // Finds moved files by the ".damaged-" in their names. The history folder must exist by then,
    // since directory_iterator throws on a missing one. The order of the names is unspecified, so
    // index 0 means something only when there is one.
    std::vector<std::string> Aside() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path() + "/history")) {
            const std::string name = e.path().filename().string();
            if (name.find(".damaged-") != std::string::npos)
                names.push_back(name);
        }
        return names;
    }
    // Reads an integer through a connection of its own, so the answer comes from the file and not
    // from a Store's memory. A result of -1 means that no row came back, which keeps a failure
    // apart from 0, SQLite's user_version for a file where none was set.
    static int Pragma(const std::string& file, const char* sql)
    {
        sqlite3* db = nullptr;
        sqlite3_open(file.c_str(), &db);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        int value = -1;
        if (sqlite3_step(s) == SQLITE_ROW)
            value = sqlite3_column_int(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(db);
        return value;
    }
};

TEST_F(StoreTest, ANewFileIsTheOwnersAloneInWalModeWithItsSchemaVersion)
{
    Store s;
    ASSERT_EQ(s.Open(path), "");
    s.AddLink(kT0, "connected", "COM1", "");
    s.Close();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat((dir.Path() + "/history").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(Pragma(path, "PRAGMA user_version"), 1);
    // Reopened, the rows are there and nothing is moved aside.
    ASSERT_EQ(s.Open(path), "");
    EXPECT_EQ(Rows(s, Table::Link).size(), 1u);
    EXPECT_TRUE(Aside().empty());
    // Opened while s still has the file open, so this also checks that a reader and a writer can
    // hold it together.
    Store reader;
    ASSERT_EQ(reader.OpenToRead(path), "");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_stmt* st2 = nullptr;
    // WAL mode is recorded in the database file itself, so a plain new connection reports it
    // without having set it.
    sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &st2, nullptr);
    ASSERT_EQ(sqlite3_step(st2), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st2, 0)), "wal");
    sqlite3_finalize(st2);
    sqlite3_close(db);
}

TEST_F(StoreTest, AFileThatCannotBeUsedIsMovedAsideAndANewOneStarted)
{
    struct Damage {
        const char* what;
        std::string bytes;
    };
    // The second case starts with SQLite's genuine 16-byte signature, so a check of the signature
    // alone would accept it. The explicit length keeps the closing zero byte, which is part of the
    // signature; without it the string would end after 15 characters.
    const Damage damages[] = {
        {"rubbish", std::string(4096, 'x')},
        {"a header and then rubbish",
         std::string("SQLite format 3\0", 16) + std::string(8000, '\x7f')},
    };
    for (const Damage& d : damages) {
        // Emptying the folder for each case is what lets the check below expect one moved file.
        std::filesystem::remove_all(dir.Path() + "/history");
        std::filesystem::create_directories(dir.Path() + "/history");
        // The stream is a temporary, closed at the end of this statement, so the bytes are in the
        // file before Open looks at it.
        std::ofstream(path, std::ios::binary) << d.bytes;
        Store s;
        // A text from Open does not always mean failure: here it reports the move while the store
        // is open and usable, hence the separate IsOpen check.
        const std::string told = s.Open(path);
        EXPECT_NE(told.find("moved it aside to " + path + ".damaged-"), std::string::npos)
            << d.what << ": " << told;
        ASSERT_TRUE(s.IsOpen()) << d.what;
        ASSERT_EQ(Aside().size(), 1u) << d.what;
        std::ifstream kept(dir.Path() + "/history/" + Aside()[0], std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), d.bytes) << d.what;
        s.AddLink(kT0, "connected", "COM1", "");
        EXPECT_EQ(Rows(s, Table::Link).size(), 1u) << d.what;
    }
}

TEST_F(StoreTest, AFileOfANewerSchemaIsLeftAlone)
{
    {
        Store s;
        ASSERT_EQ(s.Open(path), "");
    }
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Store s;
    // Unlike a damaged file, this one gives a text and a store that stays closed; the version read
    // back at the end shows that it was not overwritten.
    EXPECT_NE(s.Open(path).find("newer version"), std::string::npos);
    EXPECT_FALSE(s.IsOpen());
    EXPECT_TRUE(Aside().empty());
    EXPECT_EQ(Pragma(path, "PRAGMA user_version"), 99);
}

TEST_F(StoreTest, RunsLeftOpenEndAtTheTimeLastSeen)
{
    Store s;
    ASSERT_EQ(s.Open(path), "");
    const int64_t before = s.StartRun(kT0, 3);
    s.SetSeen(kT0 + 7000);
    s.RaiseWarning(kT0 + 2000, "Warning: Servo Error");
    s.StartRun(kT0 + 9000, 4);  // begun after the time last noted
    // No end time is known, so the last noted one, kT0 + 7000, is used. The second run began at
    // 9000, after it, and ends at its own start with duration 0 rather than -2000. The result
    // counts the two runs but not the warning, which is closed as well.
    EXPECT_EQ(s.CloseOpen(history::kUnknown, "panel stopped"), 2);
    const auto runs = Rows(s, Table::Runs);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].numbers[0], before);
    EXPECT_EQ(runs[0].numbers[3], kT0 + 7000);  // end
    EXPECT_EQ(runs[0].numbers[4], 7000);        // duration
    EXPECT_EQ(runs[0].texts[0], "panel stopped");
    EXPECT_EQ(runs[1].numbers[3], kT0 + 9000);
    EXPECT_EQ(runs[1].numbers[4], 0);
    const auto warnings = Rows(s, Table::Warnings);
    ASSERT_EQ(warnings.size(), 1u);
    // Raised at 2000 and closed at the last noted 7000, so it lasted 5000 ms.
    EXPECT_EQ(warnings[0].numbers[2], kT0 + 7000);
    EXPECT_EQ(warnings[0].numbers[3], 5000);
    // Nothing left open: a second start closes nothing.
    EXPECT_EQ(s.CloseOpen(history::kUnknown, "panel stopped"), 0);
}

TEST_F(StoreTest, PruningRemovesOldRowsButNotOpenOnes)
{
    Store s;
    ASSERT_EQ(s.Open(path), "");
    const int64_t old = s.StartRun(kT0 - 800 * kDay, 1);
    s.EndRun(old, {kT0 - 800 * kDay + 5000, 5000, "finished", 1, 1, 1, 12});
    s.StartRun(kT0 - 900 * kDay, 2);  // still open
    const int64_t recent = s.StartRun(kT0 - kDay, 1);
    s.EndRun(recent, {kT0 - kDay + 5000, 5000, "finished", 1, 1, 1, 12});
    s.AddChange(kT0 - 800 * kDay, "Parameter Setting", "user", "Max_Vel", "1", "2");
    s.AddLink(kT0 - 800 * kDay, "connected", "COM1", "");
    s.AddLink(kT0, "connected", "COM1", "");
    // The three removed are the finished run, the change and the link row of 800 days ago. The
    // open run is older still, at 900 days, but stays, and so remains the oldest entry in the
    // statistics below.
    EXPECT_EQ(s.Prune(kT0 - 730 * kDay), 3);
    const auto runs = Rows(s, Table::Runs);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].numbers[1], 2);  // the open one
    EXPECT_EQ(runs[1].numbers[0], recent);
    EXPECT_TRUE(Rows(s, Table::Changes).empty());
    EXPECT_EQ(Rows(s, Table::Link).size(), 1u);
    const history::Stats stats = s.GetStats();
    EXPECT_EQ(stats.runs, 2);
    EXPECT_EQ(stats.link, 1);
    EXPECT_EQ(stats.oldest, kT0 - 900 * kDay);
    EXPECT_GT(stats.bytes, 0);
}

TEST_F(StoreTest, TheFilterTakesRowsBegunWithinItsDatesOfOneProgram)
{
    Store s;
    ASSERT_EQ(s.Open(path), "");
    // Day i gets run id i + 1, and the programs alternate 1, 2, 1, 2, so an expected day tells
    // both the id and the program.
    for (int i = 0; i < 6; ++i) {
        const int64_t id = s.StartRun(kT0 + i * kDay, i % 2 + 1);
        s.EndRun(id, {kT0 + i * kDay + 1000, 1000, "finished", i % 2 + 1, 1, 1, 12});
    }
    struct Case {
        Millis since, until;
        int32_t program;
        int64_t limit;
        std::vector<Millis> starts;  // in days from kT0
        int64_t skip = 0;
        int64_t lastId = -1;
    };
    // Skip and limit count after the other conditions. With program 2 from day 1 on, the matches
    // are days 1, 3 and 5; skipping the newest two leaves day 1. With lastId 5, day 5 (id 6) drops
    // out first, so the newest two of program 2 are days 1 and 3.
    const Case cases[] = {
        {history::kUnknown, history::kUnknown, -1, -1, {0, 1, 2, 3, 4, 5}},
        {kT0 + kDay, kT0 + 3 * kDay, -1, -1, {1, 2}},  // until is not included
        {history::kUnknown, history::kUnknown, 2, -1, {1, 3, 5}},
        {kT0 + 2 * kDay, history::kUnknown, 1, -1, {2, 4}},
        {history::kUnknown, history::kUnknown, 1, 2, {2, 4}},  // the newest two, oldest first
        // A page counted from the newest end: two rows after the newest three.
        {history::kUnknown, history::kUnknown, -1, 2, {1, 2}, 3},
        {kT0 + kDay, history::kUnknown, 2, 1, {1}, 2},
        // Held to the rows there were: the fifth row and those before it.
        {history::kUnknown, history::kUnknown, -1, -1, {0, 1, 2, 3, 4}, 0, 5},
        {history::kUnknown, history::kUnknown, 2, 2, {1, 3}, 0, 5},
    };
    for (const Case& c : cases) {
        std::vector<Millis> starts;
        const history::Filter f{c.since, c.until, c.program, c.limit, c.skip, c.lastId};
        for (const auto& r : Rows(s, Table::Runs, f))
            starts.push_back((r.numbers[2] - kT0) / kDay);
        EXPECT_EQ(starts, c.starts) << c.program << " " << c.limit << " " << c.skip;
        history::Filter all = f;
        all.limit = -1;
        // A limited case lists one page, whose size says nothing about the total, so the count is
        // compared only for cases without a limit.
        if (c.limit < 0) {
            EXPECT_EQ(s.CountRows(Table::Runs, all), static_cast<int64_t>(c.starts.size()));
        }
    }
    EXPECT_EQ(s.LastId(Table::Runs), 6);
    // A table without rows gives 0, not an error.
    EXPECT_EQ(s.LastId(Table::Changes), 0);
    const history::CycleTimes times =
        history::CycleTimesOf(s, {history::kUnknown, history::kUnknown, 1, -1});
    EXPECT_EQ(times.seconds, (std::vector<double>{1, 1, 1}));
    EXPECT_DOUBLE_EQ(times.spread, 0);
}

// The chart's points: the last runs of the program that ran to their end, however many of
// the runs between them were stopped, and no run still open.
TEST_F(StoreTest, TheCycleTimesAreTheLastFinishedRunsOfTheProgram)
{
    Store s;
    ASSERT_EQ(s.Open(path), "");
    // Run i lasts i seconds, so each value names its run. Runs 3, 6 and 9 are stopped and run 8 is
    // of program 2, which leaves 1, 2, 4, 5 and 7.
    for (int i = 1; i <= 9; ++i) {
        const Millis start = kT0 + i * 60000;
        const int32_t program = i == 8 ? 2 : 1;
        const int64_t id = s.StartRun(start, program);
        const char* how = i % 3 == 0 ? "stopped" : "finished";
        s.EndRun(id, {start + i * 1000, i * 1000, how, program, 1, 1, 12});
    }
    s.StartRun(kT0 + 20 * 60000, 1);  // under way
    history::Filter last3{history::kUnknown, history::kUnknown, 1, 3};
    // The limit counts finished runs, not rows: the newest three rows of program 1 are the open
    // run, the stopped run 9 and run 7, which would give a single point.
    EXPECT_EQ(history::CycleTimesOf(s, last3).seconds, (std::vector<double>{4, 5, 7}));
    // This is the very start of run 5, which is therefore left out, and the three points reach
    // back to run 1.
    last3.until = kT0 + 5 * 60000;
    EXPECT_EQ(history::CycleTimesOf(s, last3).seconds, (std::vector<double>{1, 2, 4}));
    const history::CycleTimes all =
        history::CycleTimesOf(s, {history::kUnknown, history::kUnknown, 1, -1});
    EXPECT_EQ(all.seconds, (std::vector<double>{1, 2, 4, 5, 7}));
    // (1 + 2 + 4 + 5 + 7) / 5 = 19 / 5.
    EXPECT_DOUBLE_EQ(all.mean, 3.8);
}

TEST(HistorySettings, KeepDaysFromTheConfigurationFile)
{
    testsupport::TempDir dir;
    const std::string path = dir.Path() + "/brevik.conf";
    struct Case {
        const char* text;  // nullptr: no file
        int days;
        bool ok;
    };
    const Case cases[] = {
        {nullptr, 730, true},
        {"[mqtt]\nurl=mqtt://x\n", 730, true},
        {"[history]\nkeep_days=30\n", 30, true},
        {"[history]\nkeep_days=0\n", 730, false},
        {"[history]\nkeep_days=two years\n", 730, false},
    };
    for (const Case& c : cases) {
        // Clears the previous case's file, so that a nullptr case really runs without one;
        // removing a missing file is no error.
        std::filesystem::remove(path);
        if (c.text != nullptr)
            std::ofstream(path) << c.text;
        // Starting from -1 shows that the 730 days are written by the call, even when it returns
        // an error.
        int days = -1;
        const std::string error = history::ReadKeepDays(path, &days);
        EXPECT_EQ(error.empty(), c.ok) << (c.text ? c.text : "no file") << error;
        EXPECT_EQ(days, c.days) << (c.text ? c.text : "no file");
    }
}

TEST(HistoryTexts, DatesAsTheCommandLineAndTheWindowTakeThem)
{
    // Fixes the zone so that the expected times hold on any machine. The setting outlives this
    // test and stays for the rest of the process.
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        const char* text;
        bool endOfDay;
        bool ok;
        Millis time;
    };
    // kT0 is 22:00, so midnight lies 22 hours before it and the end of the day 2 hours after. That
    // end is the next midnight, which suits a filter whose until is exclusive. endOfDay does not
    // move a text that has a time of day, as the case ending in Z shows.
    const Case cases[] = {
        {"2026-12-15", false, true, kT0 - 22 * 3600 * 1000},
        {"2026-12-15", true, true, kT0 + 2 * 3600 * 1000},  // the end of that day
        {"2026-12-15T22:00", false, true, kT0},
        {"2026-12-15 22:00:30", false, true, kT0 + 30000},
        {"2026-12-15T22:00:00Z", true, true, kT0},
        {"2026-13-01", false, false, 0},
        {"2026-12-15T25:00", false, false, 0},
        {"15.12.2026", false, false, 0},
        {"2026-12-15x", false, false, 0},
        {"", false, false, 0},
    };
    for (const Case& c : cases) {
        Millis t = 0;
        EXPECT_EQ(history::ParseDate(c.text, c.endOfDay, &t), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(t, c.time) << c.text;
        }
    }
    EXPECT_EQ(history::FormatTime(kT0 + 5, history::TimeStyle::Utc), "2026-12-15T22:00:00.005Z");
    EXPECT_EQ(history::FormatSeconds(61005), "61.005");
    // A comma or a quote puts the cell in quotes, inner quotes are doubled, and an empty cell
    // stays empty without quotes.
    EXPECT_EQ(history::CsvLine({"a", "b,c", "say \"hi\"", ""}),
              "a,\"b,c\",\"say \"\"hi\"\"\",\r\n");
}

}  // namespace
