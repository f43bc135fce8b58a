// The restore's journal: before its first write to a set, a restore notes the set as the
// controller held it, then before each field how many fields it may have written, and
// before the commit coils that it is committing. A restore that ends (done, cancelled and
// put back, or refused) removes it; a restore killed or cut by a power loss leaves it, and
// the next start finds it and offers to put the fields back.
//
// The file is $XDG_STATE_HOME/brevik/restore-journal.ini (~/.local/state/... without the
// variable), mode 0600, replaced whole at every step: the values before in the backup
// file's own format, with the restore's progress in comment lines above them.
#pragma once

#include <string>

#include "params/backupfile.h"

std::string RestoreJournalPath();

// A restore that stopped without ending, as its journal tells it.
struct StoppedRestore {
    std::string file;     // the backup that was being restored
    std::string started;  // "2026-12-17 22:30:05 UTC"
    ParameterSet set = ParameterSet::User;
    int written = 0;          // the set's first fields, in the restore's order, that may be written
    int total = 0;            // the fields the restore writes in the set
    bool committing = false;  // the commit coils were being sent
    ParameterBackup before;   // the set as the controller held it before
};

// The journal a restore keeps. Each step replaces the file; false with the reason when it
// could not be written (the restore then writes nothing more).
class RestoreJournal {
public:
    explicit RestoreJournal(std::string file);
    ~RestoreJournal();
    RestoreJournal(const RestoreJournal&) = delete;
    RestoreJournal& operator=(const RestoreJournal&) = delete;

    bool Begin(ParameterSet set, const ParameterImage& before, int total, std::string* error);
    bool Writing(int written, std::string* error);
    bool Committing(std::string* error);
    // The set is committed, or put back: the journal goes.
    void End();
    // A journal is left: the restore stopped with fields written that are not put back.
    bool Kept() const { return kept_; }

private:
    bool Store(std::string* error);

    StoppedRestore state_;
    bool kept_ = false;
};

// True with the stopped restore when a journal is there; false when none is, or with the
// reason in `error` when one is there but cannot be read.
bool FindStoppedRestore(StoppedRestore* stopped, std::string* error);

// "A restore of FILE started 2026-12-17 22:30:05 UTC stopped while writing the user set:
// 27 of 76 fields may be written, not committed."
std::string DescribeStoppedRestore(const StoppedRestore& stopped);

// The journal goes (after its fields are put back, or when the operator drops it).
void RemoveRestoreJournal();
