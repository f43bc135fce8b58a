/*
 * Keeps a lasting history of link states, runs, warnings and field changes in a Store file. After
 * each link transaction OnTransaction lets a telemetry::Machine decode the bytes, and the
 * resulting events join one job queue that RecordChanges and Flush also feed. A single writer
 * thread takes the whole queue at once and writes it as one Begin/Commit batch, so callers wait
 * for file work only in Flush and Stop. Start opens and tidies the file before that thread exists,
 * and Stop touches it again only after the thread has been joined; in between the Store belongs to
 * the writer alone.
 */
#include "history/recorder.h"

#include <pthread.h>
#include <unistd.h>

#include <QFile>
#include <QSettings>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "history/store.h"
#include "link/access.h"
#include "link/modbus.h"
#include "platform/statefolder.h"

namespace history {

namespace {

using telemetry::MachineEvent;
using Kind = telemetry::MachineEvent::Kind;

constexpr std::chrono::seconds kSeenPeriod{1};  // how often the time last seen is noted
// Bounds link events only: jobs from RecordChanges and Flush count towards the size but are not
// refused. A batch the writer has already taken no longer counts.
constexpr size_t kMaxQueued = 4096;             // events waiting for the writer, at most
constexpr Millis kMsPerDay = 24LL * 3600 * 1000;

// Why a transaction failed, in the words of the link's history.
struct StatusText {
    int status;
    const char* text;
};
constexpr StatusText kReasons[] = {
    {MB_ERR_TIMEOUT, "no answer in time"},
    {MB_ERR_RESPONSE, "an answer that does not fit the request"},
    {MB_ERR_FRAME, "a damaged answer"},
    {MB_ERR_OVERRUN, "a damaged answer"},
    {MB_ERR_FUNCTION, "an answer with another function (an exception)"},
    {ACCESS_PORT_CLOSED, "the port is closed"},
    {ACCESS_NOT_CONNECTED, "not connected"},
    {ACCESS_LINE_DOWN, "the line hung up or did not take the request"},
};

// Searches the table in order; a status without an entry keeps its number in the text, so the
// history still tells such failures apart.
std::string ReasonOf(int status)
{
    for (const StatusText& r : kReasons) {
        if (r.status == status)
            return r.text;
    }
    return "status " + std::to_string(status);
}

Millis ToMillis(telemetry::Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

Millis Now()
{
    return ToMillis(telemetry::Clock::now());
}

// One entry of the queue; what decides which fields count. Event uses event and port, Changes uses
// source, changes and time, and Flush uses none, serving only as a mark to be counted.
struct Job {
    enum class What { Event, Changes, Flush } what = What::Event;
    MachineEvent event;
    std::string port;  // events of the link
    std::string source;
    std::vector<FieldChange> changes;
    Millis time = kUnknown;
};

// Shared between the threads that call in and the writer. The store and the fields marked as the
// writer's own are used without the lock, which holds only because Start and Stop touch the store
// while no writer runs.
struct Recorder {
    Store store;

    std::mutex lock;  // everything below
    // Serves both directions: jobs or stopping for the writer, progress of done for Flush. With
    // two kinds of waiter on it, every signal has to be notify_all.
    std::condition_variable wake;
    telemetry::Machine machine;
    std::deque<Job> jobs;
    std::string port;
    Millis seen = kUnknown;  // the last transaction's time
    bool stopping = false;
    // Running totals of jobs put in and jobs dealt with. Every push must raise queued under the
    // same lock, or the number Flush waits for no longer matches its job.
    uint64_t queued = 0, done = 0;
    bool overflowSaid = false;
    std::thread writer;

    // The writer's own.
    int64_t openRun = 0;
    Millis openRunStart = kUnknown;
    int64_t endedRun = 0;  // the run last ended, for counters read after its end
    bool failureSaid = false;
    int64_t openWarning = 0;
    Millis seenWritten = kUnknown;
};

// Set by Start and cleared by Stop; while it is null the other public calls that need a recorder
// return at once.
Recorder* g_recorder = nullptr;

// Writer thread: one event into the file.
void Write(Recorder* r, const Job& job)
{
    Store& s = r->store;
    if (job.what == Job::What::Changes) {
        for (const FieldChange& c : job.changes)
            s.AddChange(job.time, job.source, c.set, c.field, c.before, c.after);
        return;
    }
    const MachineEvent& e = job.event;
    const Millis t = ToMillis(e.time);
    switch (e.kind) {
    case Kind::LinkConnected:
        s.AddLink(t, "connected", job.port, "");
        break;
    case Kind::LinkBack:
        s.AddLink(t, "back", job.port, "");
        break;
    case Kind::LinkLost:
        s.AddLink(t, "lost", job.port, ReasonOf(e.status));
        break;
    case Kind::RunStarted:
        if (r->openRun != 0) {  // never seen to end: ended where the next began
            Store::RunEnd end;
            end.end = t;
            // A run started at 1,000 ms and followed by another at 61,000 ms is closed with a
            // duration of 60,000 ms.
            end.duration = t - r->openRunStart;
            end.how = telemetry::RunEndName(telemetry::RunEnd::PanelStopped);
            s.EndRun(r->openRun, end);
        }
        r->openRun = s.StartRun(t, e.program);
        r->openRunStart = t;
        break;
    case Kind::RunEnded: {
        Store::RunEnd end;
        end.end = t;
        end.duration =
            e.durationKnown
                ? std::chrono::duration_cast<std::chrono::milliseconds>(e.duration).count()
                : kUnknown;
        end.how = telemetry::RunEndName(e.end);
        end.program = e.program;
        end.loops = e.loopsDone;
        end.pieces = e.piecesDone;
        end.line = e.line;
        // With no known duration the id passed is 0 instead of the open run's, and endedRun
        // becomes 0 as well, so a RunCounted that follows changes nothing.
        s.EndRun(e.durationKnown ? r->openRun : 0, end);
        r->endedRun = e.durationKnown ? r->openRun : 0;
        r->openRun = 0;
        break;
    }
    case Kind::WarningRaised:
        if (r->openWarning != 0)  // another warning in its place: the first one ends
            s.ClearWarning(r->openWarning, t);
        r->openWarning = s.RaiseWarning(t, e.warning);
        break;
    case Kind::WarningCleared:
        if (r->openWarning != 0)
            s.ClearWarning(r->openWarning, t);
        r->openWarning = 0;
        break;
    case Kind::RunCounted:
        if (r->endedRun != 0)
            s.CountRun(r->endedRun, e.loopsDone, e.piecesDone);
        break;
    // Pauses, resumes and single loops write nothing; loop totals reach the file with RunEnded or
    // RunCounted.
    case Kind::RunPaused:
    case Kind::RunResumed:
    case Kind::LoopDone:
        break;
    }
}

void WriterLoop(Recorder* r)
{
    pthread_setname_np(pthread_self(), "history");  // named for top and the benchmark
    std::unique_lock<std::mutex> hold(r->lock);
    for (;;) {
        // Wakes for work or after one second at the latest. The timeout matters because
        // OnTransaction moves seen forward without a signal when it decoded no event.
        r->wake.wait_for(hold, kSeenPeriod, [r] { return r->stopping || !r->jobs.empty(); });
        std::deque<Job> jobs;
        // Taking the whole queue under the lock keeps the order of the jobs and frees
        // OnTransaction from waiting while the file is written.
        jobs.swap(r->jobs);
        const Millis seen = r->seen;
        const bool stopping = r->stopping;
        hold.unlock();
        const bool open = r->openRun != 0 || r->openWarning != 0;
        // With no run or warning open, a new time alone causes no write, so an idle machine does
        // not cost a commit every second. While one is open, the noted time trails the last
        // transaction by little more than a second.
        const bool noteSeen = seen != r->seenWritten && (open || stopping);
        if (!jobs.empty() || noteSeen) {
            r->store.Begin();
            for (const Job& job : jobs) {
                if (job.what != Job::What::Flush)
                    Write(r, job);
            }
            if (seen != r->seenWritten) {
                r->store.SetSeen(seen);
                r->seenWritten = seen;
            }
            r->store.Commit();
            // A file that fails under way (a full disk, damage) is told once; the panel
            // runs on and the next start deals with the file.
            if (!r->store.LastError().empty() && !r->failureSaid) {
                r->failureSaid = true;
                std::fprintf(stderr, "brevik: history: cannot write %s: %s\n",
                             r->store.Path().c_str(), r->store.LastError().c_str());
            }
        }
        hold.lock();
        // Counted only after Commit, so when Flush returns its batch has been through the file.
        // Failed batches count too, otherwise Flush would wait forever.
        r->done += jobs.size();
        r->wake.notify_all();
        // Uses the copy taken before the write. If Stop arrives during a commit the copy is still
        // false, and one more pass writes the final seen time and any late jobs before the thread
        // ends.
        if (stopping && r->jobs.empty())
            return;
    }
}

// Link observer: the interface thread, after every transaction. The events the decoder
// found go to the writer; nothing here touches the file.
void OnTransaction(void* context, const uint8_t* request, uint32_t requestLength,
                   const uint8_t* answer, uint32_t answerLength, int status)
{
    auto* r = static_cast<Recorder*>(context);
    const auto now = telemetry::Clock::now();
    // The decoder's state is shared with ShowProgram, so decoding itself runs under the lock, not
    // just the queueing.
    std::lock_guard<std::mutex> hold(r->lock);
    telemetry::Machine_Observe(&r->machine, request, requestLength, answer, answerLength, status,
                               now);
    r->machine.events.clear();  // the JSON texts are the MQTT client's
    r->machine.changed = r->machine.urgent = false;
    // Moves on for failed transactions too, since status is not looked at here.
    r->seen = ToMillis(now);
    if (r->machine.decoded.empty())
        return;
    for (MachineEvent& e : r->machine.decoded) {
        // With 4,095 jobs waiting and three events decoded, the first is queued and the clear
        // below drops the other two. The message appears once per recorder.
        if (r->jobs.size() >= kMaxQueued) {
            if (!r->overflowSaid)
                std::fprintf(stderr, "brevik: history: the file does not keep up; events lost\n");
            r->overflowSaid = true;
            break;
        }
        Job job;
        job.event = std::move(e);
        // Copied now, so a later NotePort does not relabel events still waiting.
        job.port = r->port;
        r->jobs.push_back(std::move(job));
        ++r->queued;
    }
    r->machine.decoded.clear();
    r->wake.notify_all();
}

void Queue(Recorder* r, Job job)
{
    std::lock_guard<std::mutex> hold(r->lock);
    r->jobs.push_back(std::move(job));
    ++r->queued;
    r->wake.notify_all();
}

}  // namespace

// Turns a machine name into a single file name inside the history folder: "a/b" becomes
// "a_b.sqlite", ".." becomes "_...sqlite" and an empty name "_.sqlite".
std::string DatabasePath(const std::string& machine)
{
    std::string name = machine;
    for (char& c : name) {
        if (c == '/' || c == '\0')
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        name = "_" + name;
    return StateFolder() + "/history/" + name + ".sqlite";
}

std::string DefaultMachine()
{
    char host[256] = {};
    // One byte less than the buffer is offered, so a host name cut to fit still ends in the zero
    // set above.
    if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0')
        return host;
    return "brevik";
}

// The default is stored first, so the caller has a usable number whatever is returned. No file or
// no key gives the default silently; " 30 " gives 30; "0" or "abc" gives the default and a
// message.
std::string ReadKeepDays(const std::string& configPath, int* keepDays)
{
    *keepDays = kDefaultKeepDays;
    if (!QFile::exists(QString::fromStdString(configPath)))
        return "";
    QSettings settings(QString::fromStdString(configPath), QSettings::IniFormat);
    const QVariant value = settings.value("history/keep_days");
    if (!value.isValid())
        return "";
    bool ok = false;
    const int days = value.toString().trimmed().toInt(&ok);
    if (!ok || days < 1)
        return "history: keep_days in " + configPath + " is not a number of days above 0: '" +
               value.toString().toStdString() + "'";
    *keepDays = days;
    return "";
}

// Returns what Open had to say, which may be text even when the file did open; IsOn tells whether
// recording runs. A second call while recording ignores its arguments.
std::string Start(const std::string& path, int keepDays, telemetry::StateTextFn stateText,
                  telemetry::WarningTextFn warningText)
{
    if (g_recorder != nullptr)
        return "";
    auto* r = new Recorder;
    std::string told = r->store.Open(path);
    if (!r->store.IsOpen()) {
        delete r;
        return told;
    }
    r->store.Begin();
    // Has to run before the writer starts: at this point whatever is open was left by an earlier
    // process, not by this one.
    r->store.CloseOpen(kUnknown, telemetry::RunEndName(telemetry::RunEnd::PanelStopped));
    r->store.Prune(Now() - static_cast<Millis>(keepDays) * kMsPerDay);
    r->store.Commit();
    r->machine.stateText = stateText;
    r->machine.warningText = warningText;
    r->machine.keepDecoded = true;
    g_recorder = r;
    r->writer = std::thread(WriterLoop, r);
    // Registered last, when decoder settings and writer are ready, because transactions may arrive
    // from here on.
    AddLinkObserver(OnTransaction, r);
    return told;
}

void Stop()
{
    Recorder* r = g_recorder;
    if (r == nullptr)
        return;
    // First of all, so that no further transaction reaches a recorder about to be deleted.
    RemoveLinkObserver(OnTransaction, r);
    {
        std::lock_guard<std::mutex> hold(r->lock);
        r->stopping = true;
        r->seen = Now();
        r->wake.notify_all();
    }
    // The writer empties the queue before it returns; only then may this thread use the store and
    // close what is still open.
    r->writer.join();
    r->store.Begin();
    r->store.CloseOpen(Now(), telemetry::RunEndName(telemetry::RunEnd::PanelClosed));
    r->store.Commit();
    r->store.Close();
    g_recorder = nullptr;
    delete r;
}

bool IsOn()
{
    return g_recorder != nullptr;
}

void NotePort(int port)
{
    Recorder* r = g_recorder;
    if (r == nullptr)
        return;
    std::lock_guard<std::mutex> hold(r->lock);
    r->port = "COM" + std::to_string(port);
}

void ShowProgram(int32_t number)
{
    Recorder* r = g_recorder;
    if (r == nullptr)
        return;
    std::lock_guard<std::mutex> hold(r->lock);
    telemetry::Machine_SetProgram(&r->machine, number, telemetry::Clock::now());
}

void RecordChanges(const std::string& source, const std::vector<FieldChange>& changes)
{
    Recorder* r = g_recorder;
    if (r == nullptr || changes.empty())
        return;
    Job job;
    job.what = Job::What::Changes;
    job.source = source;
    job.changes = changes;
    // Taken here and not in the writer, so the entry carries the time of the change rather than of
    // the write.
    job.time = Now();
    Queue(r, std::move(job));
}

void Flush()
{
    Recorder* r = g_recorder;
    if (r == nullptr)
        return;
    std::unique_lock<std::mutex> hold(r->lock);
    Job job;
    job.what = Job::What::Flush;
    r->jobs.push_back(job);
    // If 7 jobs were queued and 5 done, until is 8, and the wait ends once both waiting jobs and
    // this mark are counted. Jobs queued later do not prolong it beyond the batch they share.
    const uint64_t until = ++r->queued;
    r->wake.notify_all();
    r->wake.wait(hold, [r, until] { return r->done >= until; });
}

}  // namespace history
