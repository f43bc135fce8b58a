// Automatic backups: every Save on the Parameter Setting or Factory Settings screen first
// stores the set as the controller held it (read when the screen opened, or as the
// screen's last Save wrote it), so any Save can be undone. No traffic of its own.
#pragma once

#include <string>
#include <vector>

#include "params/backupfile.h"

constexpr int AUTO_BACKUPS_KEPT = 50;

// $XDG_STATE_HOME/brevik/backups, or ~/.local/state/brevik/backups.
std::string AutoBackupDir();

// The screen's image now holds the set as the controller holds it (forgotten when the
// link failed during the pass).
void NoteParameterSet(ParameterSet set);
// The set as last noted; null when nothing is noted.
const ParameterImage* NotedParameterImage(ParameterSet set);

// Stores the noted set as a new file in the folder (made 0700 when missing) and removes
// that set's oldest backups beyond the last AUTO_BACKUPS_KEPT (the other set's are never
// touched). A set equal to the set's newest backup stores nothing (`path` empty). False
// with a reason; nothing noted yet is no failure and stores nothing.
bool StoreAutomaticBackup(ParameterSet set, std::string* path, std::string* error);

// StoreAutomaticBackup for a screen's Save: a failure is told on standard error and the
// Save goes on, as the screens show no messages.
void StoreBeforeSave(ParameterSet set);

// One automatic backup in the folder.
struct AutomaticBackup {
    std::string path;
    std::string time;  // "2026-12-17 22:13:07 UTC", when it was stored
    ParameterSet set = ParameterSet::User;
    int32_t firmwareVersion = 0;
    bool readable = false;  // the file reads as a backup
};

// The folder's automatic backups of both sets, newest first.
std::vector<AutomaticBackup> ListAutomaticBackups();
