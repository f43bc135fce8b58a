// The machine's history in one SQLite file: the link's events, the runs, the warnings and
// the parameter changes, with their times in milliseconds since 1970 (UTC).
//
// The file is made readable by its owner only and kept in write-ahead-log mode. Its schema
// carries a version (PRAGMA user_version) and is brought up to date by the migrations in
// store.cpp when opened. A file that cannot be opened, is no database or is damaged is
// moved aside ("<file>.damaged-<time>") and a new one is started; a file of a newer schema
// than this program knows is left alone.
//
// One Store is used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;

namespace history {

using Millis = int64_t;
constexpr Millis kUnknown = -1;  // a time, count or number not known

enum class Table { Runs, Warnings, Changes, Link };

// Which rows a query returns: those that began within [since, until), of one program.
struct Filter {
    Millis since = kUnknown;
    Millis until = kUnknown;
    int32_t program = -1;  // runs only; -1 any
    int64_t limit = -1;    // the newest `limit` rows; -1 all
    int64_t skip = 0;      // with `limit`: after the newest `skip` rows
    int64_t lastId = -1;   // only rows of this id or older (what one look saw); -1 all
};

// A row as the query gives it: numbers and times as numbers, kUnknown when NULL.
struct Row {
    std::vector<Millis> numbers;
    std::vector<std::string> texts;
};

struct Stats {
    std::string path;
    int64_t bytes = 0;  // the file with its write-ahead log
    int64_t runs = 0, warnings = 0, changes = 0, link = 0;
    Millis oldest = kUnknown;
};

class Store {
public:
    Store() = default;
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Opens or makes the file. "" when it opened as it was; else a line to tell the user
    // (moved aside and started anew: IsOpen() is true; cannot be used: false).
    std::string Open(const std::string& path);
    // Opens an existing file for reading only (the command line); "" or why not.
    std::string OpenToRead(const std::string& path);
    bool IsOpen() const { return db_ != nullptr; }
    void Close();
    const std::string& Path() const { return path_; }

    // Several writes in one transaction.
    void Begin();
    void Commit();

    void AddLink(Millis time, const std::string& event, const std::string& port,
                 const std::string& reason);
    // A run seen to start; its row id.
    int64_t StartRun(Millis start, int32_t program);
    struct RunEnd {
        Millis end = kUnknown;
        Millis duration = kUnknown;
        std::string how;
        int32_t program = -1;
        int32_t loops = -1, pieces = -1, line = -1;
    };
    // Ends the run `id`, or (id 0: a run already under way when the panel came) adds it
    // without a start.
    void EndRun(int64_t id, const RunEnd& end);
    // The last run's counters, read after its end.
    void CountRun(int64_t id, int32_t loops, int32_t pieces);
    int64_t RaiseWarning(Millis raised, const std::string& warning);
    void ClearWarning(int64_t id, Millis cleared);
    void AddChange(Millis time, const std::string& source, const std::string& set,
                   const std::string& field, const std::string& before, const std::string& after);

    // The last time the panel was seen alive, for CloseOpen after a stop without closing.
    void SetSeen(Millis time);
    Millis Seen();
    // Ends the runs and warnings still open at `time` (kUnknown: the time last seen),
    // the runs as `how`. The number of runs closed.
    int CloseOpen(Millis time, const std::string& how);
    // Removes the rows that began before `before`; the number removed.
    int64_t Prune(Millis before);

    // Calls `row` for each row of `table` within `filter`, oldest first; false on failure.
    bool Query(Table table, const Filter& filter, const std::function<void(const Row&)>& row,
               std::string* error);
    // The number of rows of `table` within `filter` (its limit aside); -1 on failure.
    int64_t CountRows(Table table, const Filter& filter);
    // The id of the newest row of `table` (0: none), to hold later reads to what is there now.
    int64_t LastId(Table table);
    // The durations of the runs within `filter` that ended as `how`, oldest first (with
    // `limit`: the newest ones).
    std::vector<Millis> Durations(const Filter& filter, const std::string& how);
    // Per local day, oldest first: the runs begun that day within `filter` and their run
    // time, the warnings raised that day (of any program) and their time.
    void Daily(const Filter& filter,
               const std::function<void(const std::string& day, int64_t runs, Millis runTime,
                                        int64_t warnings, Millis warningTime)>& day);
    Stats GetStats();
    std::string LastError() const { return error_; }

private:
    std::string Prepare();
    bool Exec(const char* sql);
    void Fail(const char* what);

    sqlite3* db_ = nullptr;
    std::string path_;
    std::string error_;
};

// The columns of each table as Query gives them: the numbers first, then the texts.
//   Runs:     id, program, start, end, duration, loops, pieces, line | how
//   Warnings: id, raised, cleared, duration | warning
//   Changes:  id, time | source, set, field, before, after
//   Link:     id, time | event, port, reason
const char* TableName(Table table);  // "runs", "warnings", "changes", "link"
bool TableByName(const std::string& name, Table* table);

}  // namespace history
