/*
 * Keeps runs, warnings, parameter changes and link events in an SQLite file and reads them back by
 * filter. Open or OpenToRead comes first; Open also checks the file, brings its schema up to date
 * and replaces one it cannot use. Runs and warnings are written in two steps: the first returns a
 * row id, and the second completes that row. CloseOpen ends rows that never got their second step.
 * kUnknown in the code is NULL in the file, in both directions. Failed writes return no error but
 * leave their message in error_.
 */
#include "history/store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace history {

namespace {

constexpr int kBusyWaitMs = 2000;  // another process (the command line) holding the file
constexpr mode_t kFileMode = 0600;

// Each step brings the schema from version i to i + 1; a new step goes at the end, the old
// ones are never changed. A run's `at` is its start, or its end for a run already under
// way when the panel came: the time it is filtered and sorted by.
constexpr const char* kMigrations[] = {
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value INTEGER);"
    "CREATE TABLE link(id INTEGER PRIMARY KEY, time INTEGER NOT NULL, event TEXT NOT NULL,"
    " port TEXT, reason TEXT);"
    "CREATE INDEX link_time ON link(time);"
    "CREATE TABLE runs(id INTEGER PRIMARY KEY, at INTEGER NOT NULL, program INTEGER,"
    " start INTEGER, end INTEGER, duration INTEGER, how TEXT, loops INTEGER, pieces INTEGER,"
    " line INTEGER);"
    "CREATE INDEX runs_at ON runs(at);"
    "CREATE INDEX runs_program ON runs(program, at);"
    "CREATE TABLE warnings(id INTEGER PRIMARY KEY, raised INTEGER NOT NULL, cleared INTEGER,"
    " duration INTEGER, warning TEXT NOT NULL);"
    "CREATE INDEX warnings_raised ON warnings(raised);"
    "CREATE TABLE changes(id INTEGER PRIMARY KEY, time INTEGER NOT NULL, source TEXT NOT NULL,"
    " set_name TEXT NOT NULL, field TEXT NOT NULL, before TEXT, after TEXT);"
    "CREATE INDEX changes_time ON changes(time);",
};
// The number of steps is the version, so adding a step to kMigrations raises it by itself.
constexpr int kSchemaVersion = static_cast<int>(std::size(kMigrations));

struct TableInfo {
    Table table;
    const char* name;
    const char* select;  // the columns, in the order store.h lists them
    const char* at;      // the column filtered and sorted by
};
// The order of the rows matters to GetStats, which pairs them with its counters by index. In each
// select list the numbers come before the texts, because Query splits the columns at a fixed
// count.
constexpr TableInfo kTables[] = {
    {Table::Runs, "runs", "id, program, start, end, duration, loops, pieces, line, how", "at"},
    {Table::Warnings, "warnings", "id, raised, cleared, duration, warning", "raised"},
    {Table::Changes, "changes", "id, time, source, set_name, field, before, after", "time"},
    {Table::Link, "link", "id, time, event, port, reason", "time"},
};

// A value that is not in the list falls back to the runs table.
const TableInfo& InfoOf(Table table)
{
    for (const TableInfo& info : kTables) {
        if (info.table == table)
            return info;
    }
    return kTables[0];
}

// A prepared statement, finalized when it goes.
class Statement {
public:
    // A failed prepare leaves s_ null, and Step then answers SQLITE_ERROR. Callers can therefore
    // bind without checking and look only at the result of Step.
    Statement(sqlite3* db, const std::string& sql)
    {
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s_, nullptr) != SQLITE_OK)
            s_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    bool Ok() const { return s_ != nullptr; }
    // Binds NULL for kUnknown, which the IS NULL tests and coalesce calls in the SQL rely on.
    // Column turns NULL back into kUnknown. SQLite counts parameters from 1 but columns from 0.
    Statement& Int(int at, int64_t value)
    {
        if (value == kUnknown)
            sqlite3_bind_null(s_, at);
        else
            sqlite3_bind_int64(s_, at, value);
        return *this;
    }
    Statement& Text(int at, const std::string& value)
    {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go before the statement
        // is stepped.
        sqlite3_bind_text(s_, at, value.c_str(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int Step() { return s_ != nullptr ? sqlite3_step(s_) : SQLITE_ERROR; }
    int64_t Column(int at) const
    {
        return sqlite3_column_type(s_, at) == SQLITE_NULL ? kUnknown : sqlite3_column_int64(s_, at);
    }
    std::string ColumnText(int at) const
    {
        std::string text;
        ColumnText(at, &text);
        return text;
    }
    // Into `text`, reusing its room.
    void ColumnText(int at, std::string* text) const
    {
        // The text is asked for before its size, because asking may convert the value and
        // sqlite3_column_bytes then tells the length of that form. NULL comes out as an empty
        // string.
        const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(s_, at));
        if (chars == nullptr)
            text->clear();
        else
            text->assign(chars, static_cast<size_t>(sqlite3_column_bytes(s_, at)));
    }
    int Columns() const { return sqlite3_column_count(s_); }
    bool IsNumber(int at) const
    {
        const int type = sqlite3_column_type(s_, at);
        return type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    }

private:
    sqlite3_stmt* s_ = nullptr;
};

// The conditions of `filter` on the table of `info`, only those given so that the indexes
// on the time (and on program and time) serve them; bound by Bind.
std::string Where(const Filter& filter, const TableInfo& info)
{
    // The constant 1 lets each condition start with AND. Parameters are numbered so that ?3 means
    // the program even when ?1 and ?2 are absent. The range includes since and excludes until, so
    // adjoining ranges share no row.
    std::string where = " WHERE 1";
    if (filter.since != kUnknown)
        where += std::string(" AND ") + info.at + " >= ?1";
    if (filter.until != kUnknown)
        where += std::string(" AND ") + info.at + " < ?2";
    if (info.table == Table::Runs && filter.program >= 0)
        where += " AND program = ?3";
    // "+": held to the ids seen, read in the order of the time's index all the same.
    if (filter.lastId >= 0)
        where += " AND +id <= ?4";
    return where;
}

// A number bound that the statement does not use is refused by SQLite, harmlessly.
void Bind(Statement& s, const Filter& filter)
{
    s.Int(1, filter.since).Int(2, filter.until);
    s.Int(3, filter.program < 0 ? kUnknown : filter.program);
    s.Int(4, filter.lastId < 0 ? kUnknown : filter.lastId);
}

// A negative count means not known and is stored as NULL; 0 stays 0.
int64_t Count(int32_t value)
{
    return value < 0 ? kUnknown : value;
}

std::string Stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// The file and its companions renamed to "<file>.damaged-<time>..."; the new name.
std::string MoveAside(const std::string& path)
{
    std::string aside = path + ".damaged-" + Stamp();
    // A second file moved aside within the same second gets -2, then -3, instead of replacing the
    // earlier one.
    for (int n = 2; std::filesystem::exists(aside); ++n)
        aside = path + ".damaged-" + Stamp() + "-" + std::to_string(n);
    std::error_code failed;
    std::filesystem::rename(path, aside, failed);
    // The log belongs to the database it was written for. It moves along so that the old file
    // keeps its latest commits and the new one does not meet a foreign log under its own name.
    for (const char* companion : {"-wal", "-shm"}) {
        if (std::filesystem::exists(path + companion))
            std::filesystem::rename(path + companion, aside + companion, failed);
    }
    return aside;
}

}  // namespace

Store::~Store()
{
    Close();
}

void Store::Close()
{
    if (db_ != nullptr)
        sqlite3_close(db_);
    // Null marks the store as closed, so Close can be called again, as Open and the destructor do.
    db_ = nullptr;
}

// Call this straight after the call that failed, since sqlite3_errmsg speaks of the latest one on
// the connection. Each failure replaces the message before it.
void Store::Fail(const char* what)
{
    error_ = std::string(what) + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "no database");
}

bool Store::Exec(const char* sql)
{
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    // The message is SQLite's own allocation: it is copied first, then freed. Freeing null does
    // nothing.
    error_ = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return false;
}

// Checks the file and brings its schema up to date: "" or what is wrong with it.
std::string Store::Prepare()
{
    sqlite3_busy_timeout(db_, kBusyWaitMs);
    {
        // A sound file answers with a single row, "ok". The block finalizes the query, ending its
        // read before the journal mode is changed.
        Statement check(db_, "PRAGMA quick_check");
        if (!check.Ok() || check.Step() != SQLITE_ROW || check.ColumnText(0) != "ok")
            return check.Ok() ? "it is damaged (" + check.ColumnText(0) + ")" : sqlite3_errmsg(db_);
    }
    // With a write-ahead log, readers can go on while a writer commits. NORMAL syncs less often: a
    // power cut may lose the last commits but does not damage the file.
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL"))
        return error_;
    int64_t have = 0;
    {
        Statement version(db_, "PRAGMA user_version");
        if (version.Step() != SQLITE_ROW)
            return sqlite3_errmsg(db_);
        have = version.Column(0);
    }
    // A new file has user_version 0, so step 0 runs and sets it to 1; a file already at 1 skips
    // the loop. The tables and the version number change in one transaction, so a step cut short
    // is run again from its beginning.
    for (int64_t v = have; v < kSchemaVersion; ++v) {
        const std::string step = "BEGIN;" + std::string(kMigrations[v]) +
                                 "PRAGMA user_version=" + std::to_string(v + 1) + ";COMMIT;";
        if (!Exec(step.c_str())) {
            // sqlite3_exec stops at the first statement that fails, which would leave the
            // transaction open.
            Exec("ROLLBACK");
            return "its schema cannot be brought up to date: " + error_;
        }
    }
    return "";
}

// Tries the file at `path`, and if that fails moves it aside and tries once more with a new one. A
// message does not by itself mean that the store is closed: it is also returned when the new file
// is in use.
std::string Store::Open(const std::string& path)
{
    Close();
    path_ = path;
    std::error_code failed;
    // Errors go into `failed` instead of being thrown; a directory that could not be made shows
    // when the file is opened. The permissions are replaced on an existing directory too.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), failed);
    std::filesystem::permissions(std::filesystem::path(path).parent_path(),
                                 std::filesystem::perms::owner_all, failed);
    // Made by us, so that it is the owner's alone from the start (the log files follow).
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
    // The mode given to open counts only for a file it creates, so fchmod sets it on an existing
    // one. The descriptor is closed before SQLite opens the file, because closing it later would
    // drop the locks this process holds there.
    if (fd >= 0) {
        ::fchmod(fd, kFileMode);
        ::close(fd);
    }
    std::string why;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        // SQLite usually leaves a handle even when opening fails. It carries the message and still
        // has to be closed.
        why = db_ != nullptr ? sqlite3_errmsg(db_) : std::strerror(errno);
    } else {
        bool newer = false;
        {
            // Read before Prepare, so that a file from a newer version is neither changed nor
            // moved aside. The inner block finalizes the statement, since sqlite3_close refuses
            // while one is left. If the version cannot be read, Prepare decides.
            Statement version(db_, "PRAGMA user_version");
            newer = version.Step() == SQLITE_ROW && version.Column(0) > kSchemaVersion;
        }
        if (newer) {
            Close();
            return "history: " + path +
                   " was written by a newer version of the panel; "
                   "the history is not kept";
        }
        why = Prepare();
    }
    if (why.empty())
        return "";
    // The connection is closed before its files are renamed.
    Close();
    const std::string aside = MoveAside(path);
    std::string told = "history: cannot use " + path + ": " + why + "; moved it aside to " + aside +
                       " and started a new one";
    const int fresh = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, kFileMode);
    if (fresh >= 0)
        ::close(fresh);
    // Prepare runs only if the file opened, and then builds the whole schema from version 0. If
    // either fails, the store stays closed.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK ||
        !(why = Prepare()).empty()) {
        Close();
        told = "history: cannot use " + path + ": " + why + "; the history is not kept";
    }
    return told;
}

// Neither creates nor repairs anything. A read-only connection cannot bring the schema up to date,
// so only the exact version is accepted, and a failure leaves the store closed.
std::string Store::OpenToRead(const std::string& path)
{
    Close();
    path_ = path;
    if (!std::filesystem::exists(path))
        return "no history at " + path;
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open";
        Close();
        return "cannot read " + path + ": " + why;
    }
    sqlite3_busy_timeout(db_, kBusyWaitMs);
    std::string why;
    {
        Statement version(db_, "PRAGMA user_version");
        if (version.Step() != SQLITE_ROW || version.Column(0) != kSchemaVersion)
            why = version.Ok() ? "not a history of this version" : sqlite3_errmsg(db_);
    }
    if (!why.empty()) {
        Close();
        return "cannot read " + path + ": " + why;
    }
    return "";
}

// Between Begin and Commit the writes share one transaction; without it each statement would
// commit on its own.
void Store::Begin()
{
    if (db_ != nullptr)
        Exec("BEGIN");
}

void Store::Commit()
{
    // A failed commit can leave the transaction open, and the next BEGIN would then be refused.
    // Rolling back gives up all the writes of the batch.
    if (db_ != nullptr && !Exec("COMMIT"))
        Exec("ROLLBACK");
}

void Store::AddLink(Millis time, const std::string& event, const std::string& port,
                    const std::string& reason)
{
    Statement s(db_, "INSERT INTO link(time, event, port, reason) VALUES(?,?,?,?)");
    if (s.Int(1, time).Text(2, event).Text(3, port).Text(4, reason).Step() != SQLITE_DONE)
        Fail("link");
}

// Inserts an open run, with end still NULL, and returns its row id for CountRun and EndRun. 0
// means failure; SQLite numbers these rows from 1, so 0 is free for that.
int64_t Store::StartRun(Millis start, int32_t program)
{
    Statement s(db_, "INSERT INTO runs(at, program, start) VALUES(?,?,?)");
    if (s.Int(1, start).Int(2, Count(program)).Int(3, start).Step() != SQLITE_DONE) {
        Fail("run");
        return 0;
    }
    return sqlite3_last_insert_rowid(db_);
}

// With an id, completes the row StartRun made; with 0, inserts a finished run whose start stays
// NULL and whose end serves as `at`. The update keeps a program already stored and takes the given
// one only where there was none. Parameter 8 exists only in the update.
void Store::EndRun(int64_t id, const RunEnd& e)
{
    const char* sql =
        id != 0 ? "UPDATE runs SET end=?1, duration=?2, how=?3, loops=?4, pieces=?5, line=?6,"
                  " program=coalesce(program, ?7) WHERE id=?8"
                : "INSERT INTO runs(at, end, duration, how, loops, pieces, line, program)"
                  " VALUES(?1, ?1, ?2, ?3, ?4, ?5, ?6, ?7)";
    Statement s(db_, sql);
    s.Int(1, e.end).Int(2, e.duration).Text(3, e.how).Int(4, Count(e.loops));
    s.Int(5, Count(e.pieces)).Int(6, Count(e.line)).Int(7, Count(e.program));
    if (id != 0)
        s.Int(8, id);
    if (s.Step() != SQLITE_DONE)
        Fail("run end");
}

// Notes the counts of a run without ending it. EndRun overwrites them, while CloseOpen leaves
// them, so a run cut off keeps the last ones noted.
void Store::CountRun(int64_t id, int32_t loops, int32_t pieces)
{
    Statement s(db_, "UPDATE runs SET loops=?1, pieces=?2 WHERE id=?3");
    if (s.Int(1, Count(loops)).Int(2, Count(pieces)).Int(3, id).Step() != SQLITE_DONE)
        Fail("run counted");
}

// The row stays open until ClearWarning gets the id returned here. After a failure that id is 0,
// which matches no row.
int64_t Store::RaiseWarning(Millis raised, const std::string& warning)
{
    Statement s(db_, "INSERT INTO warnings(raised, warning) VALUES(?,?)");
    if (s.Int(1, raised).Text(2, warning).Step() != SQLITE_DONE) {
        Fail("warning");
        return 0;
    }
    return sqlite3_last_insert_rowid(db_);
}

void Store::ClearWarning(int64_t id, Millis cleared)
{
    // The duration comes from the stored time: raised at 1000 and cleared at 4500 gives 3500.
    Statement s(db_, "UPDATE warnings SET cleared=?1, duration=?1-raised WHERE id=?2");
    if (s.Int(1, cleared).Int(2, id).Step() != SQLITE_DONE)
        Fail("warning cleared");
}

void Store::AddChange(Millis time, const std::string& source, const std::string& set,
                      const std::string& field, const std::string& before, const std::string& after)
{
    Statement s(db_, "INSERT INTO changes(time, source, set_name, field, before, after)"
                     " VALUES(?,?,?,?,?,?)");
    s.Int(1, time).Text(2, source).Text(3, set).Text(4, field).Text(5, before).Text(6, after);
    if (s.Step() != SQLITE_DONE)
        Fail("change");
}

void Store::SetSeen(Millis time)
{
    // The key is the primary key, so each call replaces the one row. CloseOpen uses this time when
    // it is given none.
    Statement s(db_, "INSERT OR REPLACE INTO meta(key, value) VALUES('seen', ?)");
    if (s.Int(1, time).Step() != SQLITE_DONE)
        Fail("seen");
}

Millis Store::Seen()
{
    Statement s(db_, "SELECT value FROM meta WHERE key='seen'");
    return s.Step() == SQLITE_ROW ? s.Column(0) : kUnknown;
}

// Ends all open runs and warnings and returns the number of runs only. With a start of 5000 and a
// time of 9000 the duration is 4000; with a time of 4000 the end becomes 5000 and the duration 0.
// If no time was ever noted, coalesce puts the start in its place, because max with a NULL gives
// NULL in SQLite.
int Store::CloseOpen(Millis time, const std::string& how)
{
    if (time == kUnknown)
        time = Seen();
    // A run or warning begun after the time last noted ends where it began.
    Statement runs(db_, "UPDATE runs SET end=max(start, coalesce(?1, start)),"
                        " duration=max(start, coalesce(?1, start))-start, how=?2"
                        " WHERE end IS NULL AND start IS NOT NULL");
    if (runs.Int(1, time).Text(2, how).Step() != SQLITE_DONE)
        Fail("open runs");
    // Read before the next update, as sqlite3_changes tells only of the latest one.
    const int closed = sqlite3_changes(db_);
    Statement warnings(db_, "UPDATE warnings SET cleared=max(raised, coalesce(?1, raised)),"
                            " duration=max(raised, coalesce(?1, raised))-raised"
                            " WHERE cleared IS NULL");
    if (warnings.Int(1, time).Step() != SQLITE_DONE)
        Fail("open warnings");
    return closed;
}

int64_t Store::Prune(Millis before)
{
    int64_t removed = 0;
    for (const TableInfo& info : kTables) {
        // Open rows are kept whatever their age.
        std::string sql = std::string("DELETE FROM ") + info.name + " WHERE " + info.at + " < ?";
        if (info.table == Table::Runs)
            sql += " AND end IS NOT NULL";
        if (info.table == Table::Warnings)
            sql += " AND cleared IS NOT NULL";
        // The cut is exclusive: a row exactly at `before` stays.
        Statement s(db_, sql);
        if (s.Int(1, before).Step() != SQLITE_DONE)
            Fail("prune");
        removed += sqlite3_changes(db_);
    }
    return removed;
}

bool Store::Query(Table table, const Filter& filter, const std::function<void(const Row&)>& row,
                  std::string* error)
{
    const TableInfo& info = InfoOf(table);
    // sort_at carries the sorting column out of the inner query, since the select list of runs has
    // no `at`.
    std::string sql = std::string("SELECT ") + info.select + ", " + info.at + " AS sort_at FROM " +
                      info.name + Where(filter, info);
    // The inner query takes the newest rows and the outer one puts them back oldest first. With
    // ids 1 to 10 in time order, limit 3 and skip 2 pick 8, 7, 6 and deliver 6, 7, 8. Without a
    // limit, skip has no effect.
    if (filter.limit >= 0) {
        sql = "SELECT * FROM (" + sql + " ORDER BY sort_at DESC, id DESC LIMIT " +
              std::to_string(filter.limit) + " OFFSET " +
              std::to_string(std::max<int64_t>(filter.skip, 0)) + ")";
    }
    sql += " ORDER BY sort_at, id";
    Statement s(db_, sql);
    if (!s.Ok()) {
        *error = sqlite3_errmsg(db_);
        return false;
    }
    Bind(s, filter);
    const int columns = s.Columns() - 1;  // without sort_at
    // Runs have 8 numbers and 1 text, warnings 4 and 1, changes 2 and 5, link events 2 and 3.
    // These counts must follow the select lists in kTables.
    const int numbers = table == Table::Runs ? 8 : table == Table::Warnings ? 4 : 2;
    // One Row is refilled for each result, so a callback must copy what it wants to keep.
    Row r;
    r.numbers.resize(static_cast<size_t>(numbers));
    r.texts.resize(static_cast<size_t>(columns - numbers));
    int rc = SQLITE_ROW;
    while ((rc = s.Step()) == SQLITE_ROW) {
        for (int i = 0; i < numbers; ++i)
            r.numbers[static_cast<size_t>(i)] = s.Column(i);
        for (int i = numbers; i < columns; ++i)
            s.ColumnText(i, &r.texts[static_cast<size_t>(i - numbers)]);
        row(r);
    }
    // An error midway returns false after earlier rows have already been handed over.
    if (rc != SQLITE_DONE) {
        *error = sqlite3_errmsg(db_);
        return false;
    }
    return true;
}

// Ignores limit and skip, so it gives the total that pages are cut from; -1 means failure.
int64_t Store::CountRows(Table table, const Filter& filter)
{
    const TableInfo& info = InfoOf(table);
    Statement s(db_, std::string("SELECT count(*) FROM ") + info.name + Where(filter, info));
    Bind(s, filter);
    if (s.Step() != SQLITE_ROW) {
        Fail("count");
        return -1;
    }
    return s.Column(0);
}

// Given as a filter's lastId, this keeps rows added later out of the result. An empty table gives
// 0, which then matches nothing.
int64_t Store::LastId(Table table)
{
    Statement s(db_, std::string("SELECT coalesce(max(id), 0) FROM ") + InfoOf(table).name);
    return s.Step() == SQLITE_ROW ? s.Column(0) : 0;
}

std::vector<Millis> Store::Durations(const Filter& filter, const std::string& how)
{
    // Sorted newest first so that a limit keeps the latest runs; the reverse below restores time
    // order. ?5 follows the four numbers used by Where.
    std::string sql = std::string("SELECT duration FROM runs") +
                      Where(filter, InfoOf(Table::Runs)) +
                      " AND how = ?5 AND duration IS NOT NULL ORDER BY at DESC, id DESC";
    if (filter.limit >= 0)
        sql += " LIMIT " + std::to_string(filter.limit);
    Statement s(db_, sql);
    Bind(s, filter);
    s.Text(5, how);
    std::vector<Millis> durations;
    while (s.Step() == SQLITE_ROW)
        durations.push_back(s.Column(0));
    std::reverse(durations.begin(), durations.end());
    return durations;
}

void Store::Daily(
    const Filter& filter,
    const std::function<void(const std::string&, int64_t, Millis, int64_t, Millis)>& day)
{
    Filter runs = filter;  // the days sum all the rows there are
    runs.lastId = -1;
    // Warnings have no program, so they are counted whatever program the filter names. The time
    // range stays the same, which lets one Bind serve both halves of the query.
    Filter warnings = runs;
    warnings.program = -1;
    // Each half fills the other's columns with 0 and the outer sum merges them, so a day with only
    // warnings still appears. A run counts wholly on the day of its `at`: one from 23:50 to 00:20
    // adds 30 minutes to the first day.
    const std::string sql =
        "SELECT day, sum(runs), sum(run_time), sum(warnings), sum(warning_time) FROM ("
        " SELECT date(at / 1000, 'unixepoch', 'localtime') AS day, count(*) AS runs,"
        "  coalesce(sum(duration), 0) AS run_time, 0 AS warnings, 0 AS warning_time"
        "  FROM runs" +
        Where(runs, InfoOf(Table::Runs)) +
        " GROUP BY day UNION ALL"
        " SELECT date(raised / 1000, 'unixepoch', 'localtime'), 0, 0, count(*),"
        "  coalesce(sum(duration), 0) FROM warnings" +
        Where(warnings, InfoOf(Table::Warnings)) + " GROUP BY 1) GROUP BY day ORDER BY day";
    Statement s(db_, sql);
    Bind(s, runs);
    while (s.Step() == SQLITE_ROW)
        day(s.ColumnText(0), s.Column(1), s.Column(2), s.Column(3), s.Column(4));
}

Stats Store::GetStats()
{
    Stats stats;
    stats.path = path_;
    std::error_code failed;
    // The log holds commits not yet copied into the main file, so its size counts too. A file that
    // is absent is skipped.
    for (const char* companion : {"", "-wal"}) {
        const auto size = std::filesystem::file_size(path_ + companion, failed);
        if (!failed)
            stats.bytes += static_cast<int64_t>(size);
    }
    // In the same order as kTables, because the loop uses one index for both.
    int64_t* counts[] = {&stats.runs, &stats.warnings, &stats.changes, &stats.link};
    for (size_t i = 0; i < std::size(kTables); ++i) {
        Statement s(db_, std::string("SELECT count(*), min(") + kTables[i].at + ") FROM " +
                             kTables[i].name);
        if (s.Step() != SQLITE_ROW)
            continue;
        *counts[i] = s.Column(0);
        const Millis oldest = s.Column(1);
        // min() over an empty table is NULL, so such a table does not affect the oldest time.
        if (oldest != kUnknown && (stats.oldest == kUnknown || oldest < stats.oldest))
            stats.oldest = oldest;
    }
    return stats;
}

const char* TableName(Table table)
{
    return InfoOf(table).name;
}

// The name must match exactly; when none does, *table is left as it was.
bool TableByName(const std::string& name, Table* table)
{
    for (const TableInfo& info : kTables) {
        if (name == info.name) {
            *table = info.table;
            return true;
        }
    }
    return false;
}

}  // namespace history
