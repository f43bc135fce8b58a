// Backing up and restoring the parameter sets through the screens' own gates: the
// parameter password (mode command 54, reply 18) for the user set, then the factory
// password (56, reply 24) for the factory set, and the leave command (55, reply 10) after
// each. Fields travel one transaction each in the screens' order; a restore ends each set
// with the screens' commit coils (33 then 35 for the user set, 32 for the factory set).
//
// All of it runs on the calling thread over the controller access layer, which must be
// connected. Progress is reported after every transaction; a progress function that
// answers false cancels.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "params/backupfile.h"
#include "params/restorejournal.h"

struct BackupPasswords {
    int32_t parameter = 0;
    std::optional<int32_t> factory;  // none: the user set alone
};

using BackupProgress = std::function<bool(int done, int total)>;

// Reads the user set, and the factory set when the factory password is given, with the
// firmware version. "" when done, else the reason.
std::string ReadParameterBackup(const BackupPasswords& passwords, ParameterBackup* backup,
                                const BackupProgress& progress);

struct ParameterDifference {
    ParameterSet set;
    std::string name;
    std::string now;
    std::string file;
    bool kept = false;  // the file's format lacks the field: the controller's value stays
};

// A restore checked against the controller: the file, the sets read from the controller
// now, and where they differ.
struct RestorePlan {
    std::string source;  // the file's path, as the record of changes names it
    ParameterBackup file;
    ParameterBackup current;
    std::vector<ParameterDifference> differences;
};

// Reads the controller's sets that the file holds and lists the differences, and the fields
// a file of an older format lacks (marked kept: they keep the controller's values). "" when
// done, else the reason (nothing has been written).
std::string PrepareRestore(const ParameterBackup& file, const BackupPasswords& passwords,
                           RestorePlan* plan, const BackupProgress& progress);

struct RestoreOutcome {
    bool ok = false;
    std::string message;  // what was written and committed, or why not
};

// Writes each set that differs as the screen's Save does (every field of the set but the
// passwords, which the controller keeps), sends its commit coils, reads it back and
// compares. A cancel before a set's commit coils puts the fields written back as they were.
// With a journal, every step is noted in it before it is taken, so that a restore killed
// part-way can be put back by the next start.
RestoreOutcome ApplyRestore(const RestorePlan& plan, const BackupPasswords& passwords,
                            const BackupProgress& progress, RestoreJournal* journal = nullptr);

// Puts back what a stopped restore wrote, from its journal: through the set's gate, the
// values before of the fields it may have written (every field, and the commit coils again,
// when it stopped while committing), read back and compared. The journal goes when all are
// back; otherwise it is kept and the message says how far it came.
RestoreOutcome UndoStoppedRestore(const StoppedRestore& stopped, const BackupPasswords& passwords);

// Transactions a read of the sets costs, for progress totals.
int BackupTransactions(bool factory);
