// Parameter backup files: the user and factory sets as text a person can read and diff.
//
//   # Brevik parameter backup
//   # format: 1
//   # written: 2026-12-15 22:30:05 UTC
//   # controller firmware version: 103
//
//   [user]
//   Max_Vel.Interpolation = 12000  # register 68-69
//   Drawing_Height = 12.50  # register 244-245, 0.01mm
//   ...
//   [factory]
//   ...
//
// One "name = value" line per field of a set, the name from the screen's caption and
// column, the value as the screen shows it (hundredths with two decimals, flags 0 or 1).
// Kept fields are named after their item ("Kept_Register_209", "Kept_Coil_242"). The three
// password fields are never written, and a file that names one is refused. The names, units
// and value rules come from the catalogue (params/catalogue.h).
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>

#include "params/catalogue.h"
#include "params/parameterimage.h"
#include "platform/textfile.h"

// The format goes up with every field the catalogue gains (its row's `Since`). A file of an
// older format loads: the fields it lacks are not part of it, and a restore leaves them as
// the controller holds them. A file of a newer format is refused.
constexpr int BACKUP_FORMAT_VERSION = catalogue::NewestFormat();

enum class ParameterSet { User, Factory };

// Both sets as a backup holds them; a set that is absent is left as zero.
struct ParameterBackup {
    bool hasUser = false;
    bool hasFactory = false;
    int32_t firmwareVersion = 0;
    int format = BACKUP_FORMAT_VERSION;  // the file's format: which fields it holds
    ParameterImage image{};
};

// Whether the backup holds the field: every field of its sets that its format has.
bool BackupHolds(const ParameterBackup& backup, const ParameterField& f);

std::span<const ParameterField> FieldsOf(ParameterSet set);
const char* SectionName(ParameterSet set);  // "user", "factory"

// A field's value in another image than g_parameterImage, and its change there.
int32_t ValueIn(const ParameterField& f, const ParameterImage& image);
void SetValueIn(const ParameterField& f, ParameterImage& image, int32_t value);

// The parameter, factory and edit passwords: never written to a file, never taken from one.
bool IsPasswordField(const ParameterField& f);

// The field's name in its set's section, and its value as the screen shows it.
std::string FieldName(ParameterSet set, const ParameterField& f);
std::string FieldValueText(const ParameterField& f, int32_t value);

// "DIR/brevik-backup-20261215-223005.ini": a backup made now, named by the local time.
std::string BackupPathIn(const std::string& dir);

// The whole file; `when` goes into the header.
std::string FormatBackup(const ParameterBackup& backup, std::time_t when);

// Reads a whole file's text. False with one line naming the line and the reason; nothing
// of a refused file is kept.
bool ParseBackup(const std::string& text, ParameterBackup* backup, std::string* error);
