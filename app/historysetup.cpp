/*
 * Connects parameter writes to the machine's history through one listener slot, filled in one of
 * two ways. With the panel running, StartHistory starts the recorder and then installs
 * OnParameterWrites, which hands each batch to it. For command-line restores,
 * RecordCommandLineRestores installs a listener that opens the store itself for each batch.
 * StopHistory undoes the first way.
 */
#include "app/historysetup.h"

#include <chrono>
#include <cstdio>

#include "app/brevikdlg.h"
#include "history/recorder.h"
#include "history/store.h"
#include "link/trace.h"
#include "params/paramchanges.h"
#include "telemetry/config.h"

namespace {

std::string g_machine;

void OnParameterWrites(const std::string& source, const std::vector<WrittenField>& fields)
{
    std::vector<history::FieldChange> changes;
    for (const WrittenField& f : fields)
        changes.push_back({SectionName(f.set), f.name, f.before, f.after});
    history::RecordChanges(source, changes);
}

void Tell(const std::string& program, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", program.c_str(), text.c_str());
    Trace_Note(text.c_str());
}

}  // namespace

std::string HistoryMachine(const std::string& configured)
{
    return configured.empty() ? history::DefaultMachine() : configured;
}

void StartHistory(const std::string& machine, const std::string& configPath,
                  const std::string& program)
{
    // Set before the start and whatever its outcome, so HistoryMachineInUse names this machine
    // even when recording stays off.
    g_machine = machine;
    int keepDays = history::kDefaultKeepDays;
    if (const std::string bad = history::ReadKeepDays(configPath, &keepDays); !bad.empty())
        Tell(program, bad + "; keeping the default of " +
                          std::to_string(history::kDefaultKeepDays) + " days");
    const std::string told =
        history::Start(history::DatabasePath(machine), keepDays, MainStateText, MainWarningText);
    if (!told.empty())
        Tell(program, told);
    // Decided by IsOn, not by the message: text in told does not by itself mean that recording is
    // off.
    if (history::IsOn())
        SetParameterWritesListener(OnParameterWrites);
}

void RecordCommandLineRestores(const std::string& configPath)
{
    // Static because the listener runs after this function has returned; the lambda reads it
    // without a capture.
    static std::string path;
    telemetry::Config config;
    telemetry::Config_ReadFile(configPath, &config);
    path = history::DatabasePath(HistoryMachine(config.machine));
    SetParameterWritesListener(
        [](const std::string& source, const std::vector<WrittenField>& fields) {
            history::Store store;
            const std::string told = store.Open(path);
            if (!told.empty())
                std::fprintf(stderr, "brevik: %s\n", told.c_str());
            if (!store.IsOpen())
                return;
            // Taken once, so all fields of one batch carry the same time.
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            store.Begin();
            for (const WrittenField& f : fields)
                store.AddChange(now, source, SectionName(f.set), f.name, f.before, f.after);
            store.Commit();
        });
}

void StopHistory()
{
    // The listener goes first, so no later parameter write reaches a stopped recorder.
    SetParameterWritesListener(nullptr);
    history::Stop();
}

std::string HistoryMachineInUse()
{
    return g_machine.empty() ? history::DefaultMachine() : g_machine;
}
