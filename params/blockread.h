// Reading a whole parameter set at the line's speed, for the backup and the restore: one
// transaction per run of registers and one per run of coils instead of one per field.
//
// A run takes the set's items in address order, up to 125 registers or 2000 coils, and reads
// across a gap between two of them when the gap costs the line less than a transaction of
// its own (8 registers, 128 coils); what it reads in a gap is dropped. When the controller
// refuses a block (an exception answer, or none), the link is opened again as Connect does
// and the set is read field by field, and so is every set after it for as long as the panel
// runs. The screens keep their own field-by-field transfers.
#pragma once

#include <functional>
#include <span>

#include "params/parameterimage.h"

enum class SetReadResult { Done, LinkLost, Cancelled };

// Reads `fields` into g_parameterImage. `step` is called after every transaction; false
// cancels (the fields not yet read keep their values).
SetReadResult ReadFieldsInBlocks(std::span<const ParameterField> fields,
                                 const std::function<bool()>& step);

// The transactions a read of `fields` costs as things stand.
int BlockReadTransactions(std::span<const ParameterField> fields);

// Whether the controller refused a block since the start (reads go field by field), and a
// fresh start of that state for the tests.
bool ParameterBlocksRefused();
void ResetParameterBlocksRefused();
