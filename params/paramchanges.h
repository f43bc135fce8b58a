// What the panel wrote to the parameter sets, field by field, for whoever keeps a record
// (the machine's history): every Save of a parameter screen and every restore of a backup.
// The parameter layer only tells; the listener is set by the application.
#pragma once

#include <string>
#include <vector>

#include "params/backupfile.h"

struct WrittenField {
    ParameterSet set;
    std::string name;    // as a backup file names it
    std::string before;  // as the screen shows it; "" when not known
    std::string after;
};

// `source`: the screen's title or the backup file's path. Called on the thread that wrote.
using ParameterWritesFn = void (*)(const std::string& source,
                                   const std::vector<WrittenField>& fields);
void SetParameterWritesListener(ParameterWritesFn listener);

// A screen's Save has just written g_parameterImage's `set`: the fields that differ from
// the set noted before (all of them when nothing was noted) are told.
void TellSavedFields(ParameterSet set, const std::string& screen);
// A restore has written these fields of `set`.
void TellWrittenFields(const std::string& source, std::vector<WrittenField> fields);
