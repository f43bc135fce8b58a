// The main window's menu entries for the machine's backups: "Back Up Machine...",
// "Restore Parameters..." and "Export Programs...". Each asks for what it needs (folder or
// file through the file dialog, passwords through the panel's password prompts), works
// under a progress window with a Cancel button and ends with a summary.
#pragma once

#include "ui/dialog.h"

enum BackupMenuCommand : int {
    kMenuBackUpMachine = 0x0100,
    kMenuRestoreParameters = 0x0110,
    kMenuExportPrograms = 0x0120,
};

// Adds the three entries to the window's menu.
void AddBackupMenuEntries(ui::Dialog& window);

// Once in the panel's run, at the first connect: a restore stopped part-way is named, and
// its fields are put back when the operator agrees. The caller has stopped the polls.
void OfferStoppedRestoreAtStart(ui::Dialog& window);

// Runs the entry's command; false when `command` is none of them. The caller has made sure
// the controller is connected and that nothing else polls it meanwhile.
bool RunBackupMenuCommand(ui::Dialog& window, int command);
