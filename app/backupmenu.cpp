/*
 * Puts backup, restore and program export behind three menu entries, each a chain of dialogs that
 * ends in one message box. Backup and restore first go through PutBackStoppedRestore and stop
 * there while a half-done restore remains. A cancelled dialog ends the chain without a message,
 * except at the factory password of a backup, which then covers the user set only. Long work runs
 * inside a block that holds a ui::ProgressWindow, so the window is gone before the result is
 * shown. The window that owns the menu passes its commands to RunBackupMenuCommand.
 */
#include "app/backupmenu.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "app/dlgfactorypassword.h"
#include "app/dlgpassword.h"
#include "params/autobackup.h"
#include "params/backup.h"
#include "screens/export.h"
#include "ui/standard.h"

namespace {

constexpr const char* kBackUpTitle = "Back Up Machine";
constexpr const char* kRestoreTitle = "Restore Parameters";
constexpr const char* kExportTitle = "Export Programs";
constexpr const char* kBackupFilter = "Brevik backups (*.ini);;All files (*)";
constexpr const char* kOtherBackup = "Another file...";
// Caps that keep a message box to a readable height. The question before a restore also passes the
// uncut list along as its last argument.
constexpr std::size_t kDifferencesShown = 12;
constexpr std::size_t kFullLinesNamed = 20;

// The panel's password prompts, titled with the password they ask for.
template <class Prompt>
class TitledPrompt : public Prompt {
public:
    explicit TitledPrompt(const char* title) : title_(title) {}
    bool OnInitDialog() override
    {
        // The base sets itself up first, so the title given here replaces any that it sets.
        const bool focus = Prompt::OnInitDialog();
        // this-> is needed because the base depends on the template parameter; a bare
        // SetWindowText would not be looked up there.
        this->SetWindowText(title_);
        return focus;
    }

private:
    // Kept as a pointer, not copied, so the text must outlive the prompt; the callers pass
    // literals.
    const char* title_;
};

// On Cancel the result is false and *password keeps its old value.
bool AskParameterPassword(int32_t* password)
{
    TitledPrompt<CPasswordDlg> prompt("Parameter Password");
    if (prompt.DoModal() != ui::IDOK)
        return false;
    *password = prompt.m_nPassword;
    return true;
}

// What Cancel means is left to the caller: a backup goes on without the factory set, while a
// restore or an undo that needs it gives up.
bool AskFactoryPassword(int32_t* password)
{
    TitledPrompt<CFactoryPasswordDlg> prompt("Factory Password");
    if (prompt.DoModal() != ui::IDOK)
        return false;
    *password = prompt.m_nPassword;
    return true;
}

std::string Home()
{
    // getenv gives null when HOME is unset, and a std::string must not be built from null; the
    // choosers then get an empty start folder.
    const char* home = std::getenv("HOME");
    return home != nullptr ? home : "";
}

BackupProgress ProgressOf(ui::ProgressWindow& window, const std::string& text)
{
    // Holds the window by reference and the text by copy, so the function must not outlive the
    // window. The answer of Update is handed on as the go-ahead, which is how a cancel reaches the
    // work.
    return [&window, text](int done, int total) { return window.Update(done, total, text); };
}

// A restore stopped part-way (the panel killed, the power lost): says which and where, and
// offers to put its fields back. True when none is left to put back.
bool PutBackStoppedRestore(ui::Dialog& owner)
{
    StoppedRestore stopped;
    std::string error;
    // False with an empty error means no restore was stopped. An unreadable journal is told and
    // counts as not settled, so the caller stops too.
    if (!FindStoppedRestore(&stopped, &error)) {
        if (error.empty())
            return true;
        owner.MessageBox("The journal of a stopped restore cannot be read:\n" + ShownText(error));
        return false;
    }
    const std::string question = ShownText(DescribeStoppedRestore(stopped)) +
                                 "\n\nPut its fields back as they were before the restore?";
    // Declining returns false as well: a new backup or restore would otherwise start from a set
    // that is half old and half new.
    if (!ui::AskYesNo(owner, question, "The restore's journal: " + RestoreJournalPath()))
        return false;
    BackupPasswords passwords;
    if (!AskParameterPassword(&passwords.parameter))
        return false;
    // The journal names the set that was being written, and only the factory set needs the second
    // password.
    if (stopped.set == ParameterSet::Factory) {
        int32_t factory = 0;
        if (!AskFactoryPassword(&factory))
            return false;
        passwords.factory = factory;
    }
    RestoreOutcome outcome;
    {
        // The undo takes no progress function, so this window is not updated; it stands there
        // while the work runs.
        ui::ProgressWindow progress(owner, kRestoreTitle);
        outcome = UndoStoppedRestore(stopped, passwords);
    }
    owner.MessageBox(ShownText(outcome.message));
    // Lets the calling command carry on straight away once the fields are back, and stops it when
    // they are not.
    return outcome.ok;
}

void BackUpMachine(ui::Dialog& owner)
{
    if (!PutBackStoppedRestore(owner))
        return;
    const std::string dir = ui::ChooseFolder(owner, "Back Up Machine: choose a folder", Home());
    if (dir.empty())
        return;
    BackupPasswords passwords;
    if (!AskParameterPassword(&passwords.parameter))
        return;
    int32_t factory = 0;
    if (AskFactoryPassword(&factory))
        passwords.factory = factory;  // Cancel: the user set only
    ParameterBackup backup;
    std::string failure;
    {
        ui::ProgressWindow progress(owner, kBackUpTitle);
        // A cancel comes back as a failure text too, so both take the same way out, before a file
        // is written.
        failure = ReadParameterBackup(passwords, &backup,
                                      ProgressOf(progress, "Reading the parameter sets..."));
    }
    if (!failure.empty()) {
        owner.MessageBox("Back up failed: " + failure + ".");
        return;
    }
    const std::string path = BackupPathIn(dir);
    std::string error;
    if (!WriteFileReplacing(path, FormatBackup(backup, std::time(nullptr)), &error)) {
        owner.MessageBox("Back up failed: " + error);
        return;
    }
    owner.MessageBox(
        std::string("Backed up the ") +
        (backup.hasFactory ? "user and factory parameter sets" : "user parameter set") + " to\n" +
        path);
}

// With 15 differences and a limit of 12 this gives 12 lines and "..."; with the limit set to the
// full count the dots never appear.
std::string DifferencesText(const RestorePlan& plan, std::size_t limit)
{
    std::string text;
    for (std::size_t i = 0; i < plan.differences.size() && i < limit; ++i) {
        const ParameterDifference& d = plan.differences[i];
        text +=
            std::string(SectionName(d.set)) + " " + d.name + ": " + d.now + " -> " + d.file + "\n";
    }
    if (plan.differences.size() > limit)
        text += "...\n";
    return text;
}

// "2026-12-17 22:13:07 UTC, firmware 103, user set"
std::string BackupLine(const AutomaticBackup& b)
{
    // An unreadable backup still gets a line, without the firmware and set, so the list keeps one
    // item for each entry of backups.
    if (!b.readable)
        return b.time + ", not readable as a backup";
    return b.time + ", firmware " + std::to_string(b.firmwareVersion) + ", " +
           (b.set == ParameterSet::User ? "user set" : "factory set");
}

// An automatic backup from the list, or any file through the file dialog, which opens in
// the automatic backups' folder. "" when cancelled.
std::string ChooseBackup(ui::Dialog& owner)
{
    const std::vector<AutomaticBackup> backups = ListAutomaticBackups();
    const std::string dir = AutoBackupDir();
    // With no automatic backups the list would offer a single item, so the file dialog opens at
    // once.
    if (!backups.empty()) {
        std::vector<std::string> items;
        for (const AutomaticBackup& b : backups)
            items.push_back(BackupLine(b));
        // Must stay last: its index is then backups.size(), one past the backups.
        items.push_back(kOtherBackup);
        std::size_t chosen = 0;
        if (!ui::ChooseItem(owner, kRestoreTitle,
                            "Automatic backups, newest first (stored before each Save):", items,
                            &chosen))
            return "";
        // With 3 backups, 0 to 2 return a path and 3 falls through to the file dialog.
        if (chosen < backups.size())
            return backups[chosen].path;
    }
    return ui::ChooseFileToOpen(owner, "Restore Parameters: choose a backup",
                                std::filesystem::is_directory(dir) ? dir : Home(), kBackupFilter);
}

void RestoreParameters(ui::Dialog& owner)
{
    if (!PutBackStoppedRestore(owner))
        return;
    const std::string path = ChooseBackup(owner);
    if (path.empty())
        return;
    std::string text;
    std::string error;
    ParameterBackup file;
    // The file is judged before a password is asked, and the refusal goes through ShownText
    // because it may quote the file's own text.
    if (!ReadOwnTextFile(path, &text, &error)) {
        owner.MessageBox("Restore refused: " + ShownText(error));
        return;
    }
    if (!ParseBackup(text, &file, &error)) {
        owner.MessageBox("Restore refused, nothing was written:\n" +
                         ShownText(path + ", " + error));
        return;
    }
    BackupPasswords passwords;
    if (!AskParameterPassword(&passwords.parameter))
        return;
    if (file.hasFactory) {
        int32_t factory = 0;
        // Cancel gives the restore up, unlike in BackUpMachine: the file holds a factory set, and
        // leaving it out would restore only part of the file.
        if (!AskFactoryPassword(&factory))
            return;
        passwords.factory = factory;
    }
    RestorePlan plan;
    std::string failure;
    {
        ui::ProgressWindow progress(owner, kRestoreTitle);
        failure =
            PrepareRestore(file, passwords, &plan,
                           ProgressOf(progress, "Reading the controller's parameter sets..."));
    }
    if (!failure.empty()) {
        owner.MessageBox("Restore failed: " + failure + ".");
        return;
    }
    // Ends before the question and before a journal is made.
    if (plan.differences.empty()) {
        owner.MessageBox(
            "The controller already holds the values of the backup: nothing was written.");
        return;
    }
    const std::string question = std::to_string(plan.differences.size()) +
                                 " field(s) differ (set, field: now -> in the backup):\n\n" +
                                 DifferencesText(plan, kDifferencesShown) +
                                 "\nWrite the backup's values to the controller?";
    // The question shows the first 12 differences; the last argument carries them all, so nothing
    // to be written is kept from the operator.
    if (!ui::AskYesNo(owner, question, DifferencesText(plan, plan.differences.size())))
        return;
    plan.source = path;
    RestoreOutcome outcome;
    // Declared outside the block because Kept is asked after the progress window has closed.
    RestoreJournal journal(path);
    {
        ui::ProgressWindow progress(owner, kRestoreTitle);
        outcome = ApplyRestore(plan, passwords,
                               ProgressOf(progress, "Writing the parameter sets..."), &journal);
    }
    // The offer to put fields back appears only when the journal was kept, which is what
    // PutBackStoppedRestore looks for later.
    owner.MessageBox(outcome.message +
                     (journal.Kept()
                          ? "\n\nThe fields written can be put back: the panel offers it "
                            "at its next start, and before the next backup or restore."
                          : ""));
}

std::string ExportSummary(const std::vector<ProgramExport>& results, const std::string& stopped)
{
    int written = 0;
    std::string missing;
    std::string full;
    std::size_t named = 0;
    for (const ProgramExport& r : results) {
        if (r.outcome != ProgramExport::Outcome::Written) {
            missing += (missing.empty() ? "" : ", ") + std::to_string(r.program);
            continue;
        }
        ++written;
        for (int line : r.fullLines) {
            // Counts on past the cap, so that the total can tell whether lines were left out: 23
            // full lines name 20 and add "...", exactly 20 add none.
            if (named++ < kFullLinesNamed)
                full +=
                    "program " + std::to_string(r.program) + " line " + std::to_string(line) + "\n";
        }
    }
    std::string text = std::to_string(written) + " program(s) exported.";
    if (!missing.empty())
        text += "\nNot exported, not on the controller or not shown by it: " + missing + ".";
    if (!full.empty())
        text += "\nLines that fill all 32 characters, possibly cut by the controller:\n" + full +
                (named > kFullLinesNamed ? "...\n" : "");
    // The reason goes in front and the counts stay, as programs exported before the stop have
    // their files.
    if (!stopped.empty())
        text = "Export stopped: " + stopped + ".\n" + text;
    return text;
}

std::string ExportStepText(const ExportStep& step)
{
    // index counts from 0, hence the + 1 in both texts.
    if (step.lookingUp)
        return "Looking for program " + std::to_string(step.program) + " on the controller (" +
               std::to_string(step.index + 1) + " of " + std::to_string(step.count) + ")";
    return "Program " + std::to_string(step.index + 1) + " of " + std::to_string(step.count) +
           ", line " + std::to_string(step.line) + " of " + std::to_string(step.lines);
}

void ExportProgramsTo(ui::Dialog& owner)
{
    const std::string dir = ui::ChooseFolder(owner, "Export Programs: choose a folder", Home());
    if (dir.empty())
        return;
    // Outside the loop, so the text typed is still there when a refused list is asked for again.
    std::string list;
    ExportRequest request;
    for (;;) {
        if (!ui::AskText(
                owner, kExportTitle,
                "Programs (for example 1-20,35; empty: every program the controller holds):",
                &list))
            return;
        std::string error;
        // Blanks alone count as empty and select the whole range, instead of reaching
        // ParseProgramList.
        request.named = list.find_first_not_of(" \t") != std::string::npos;
        if (!request.named) {
            request.programs = EveryProgramNumber();
            break;
        }
        if (ParseProgramList(list, &request.programs, &error))
            break;
        // A list that does not parse is explained and asked again; only Cancel leaves the loop
        // without a request.
        owner.MessageBox(error);
    }
    {
        TitledPrompt<CPasswordDlg> prompt("Up/Down Load Password");
        if (prompt.DoModal() != ui::IDOK)
            return;
        request.password = prompt.m_nPassword;
    }
    std::vector<ProgramExport> results;
    std::string stopped;
    {
        ui::ProgressWindow progress(owner, kExportTitle);
        stopped = ExportPrograms(request, dir, &results, [&](const ExportStep& step) {
            // Looking up is the first half of the bar, reading the programs the second.
            const int half = std::max(step.count, 1) * 100;
            const int done = step.index * 100 + (step.lines > 0 ? step.line * 100 / step.lines : 0);
            return progress.Update(step.lookingUp ? done / 2 : half / 2 + done / 2, half,
                                   ExportStepText(step));
        });
    }
    owner.MessageBox(ExportSummary(results, stopped));
}

}  // namespace

// The command numbers must be the ones RunBackupMenuCommand switches on, or an entry would do
// nothing.
void AddBackupMenuEntries(ui::Dialog& window)
{
    window.AddMenuEntry(kMenuBackUpMachine, "Back Up Machine...");
    window.AddMenuEntry(kMenuRestoreParameters, "Restore Parameters...");
    window.AddMenuEntry(kMenuExportPrograms, "Export Programs...");
}

void OfferStoppedRestoreAtStart(ui::Dialog& window)
{
    // One offer for each run of the program, however often this is called. The flag is set before
    // the dialogs open, so a call made while they are up returns at once. Declining does not hold
    // up the start; the next backup or restore asks again.
    static bool offered = false;
    if (offered)
        return;
    offered = true;
    PutBackStoppedRestore(window);
}

// True means the command was one of these three, even if the operator cancelled it or it failed;
// false leaves it to the caller.
bool RunBackupMenuCommand(ui::Dialog& window, int command)
{
    switch (command) {
    case kMenuBackUpMachine:
        BackUpMachine(window);
        return true;
    case kMenuRestoreParameters:
        RestoreParameters(window);
        return true;
    case kMenuExportPrograms:
        ExportProgramsTo(window);
        return true;
    default:
        return false;
    }
}
