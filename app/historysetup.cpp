#include "app/historysetup.h"

#include <cstdio>

#include "app/brevikdlg.h"
#include "history/recorder.h"
#include "link/trace.h"
#include "params/paramchanges.h"

namespace {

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
    int keepDays = history::kDefaultKeepDays;
    if (const std::string bad = history::ReadKeepDays(configPath, &keepDays); !bad.empty())
        Tell(program, bad + "; keeping the default of " +
                          std::to_string(history::kDefaultKeepDays) + " days");
    const std::string told = history::Start(history::DatabasePath(machine), keepDays,
                                            MainStateText, MainWarningText);
    if (!told.empty())
        Tell(program, told);
    if (history::IsOn())
        SetParameterWritesListener(OnParameterWrites);
}

void StopHistory()
{
    SetParameterWritesListener(nullptr);
    history::Stop();
}
