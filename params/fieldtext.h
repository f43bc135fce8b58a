// Parameter fields in the controls of their screen.
#pragma once

#include <span>

#include "params/parameterimage.h"
#include "screens/typedvalue.h"
#include "ui/dialog.h"

// Every digits-only edit of a field takes from the keyboard the characters its value shows
// in: hundredths a minus and a decimal point, signed 32-bit integers a minus; unsigned
// fields and passwords digits only.
void SetFieldForms(ui::Dialog& dlg, std::span<const ParameterField> fields);

// Every field with a control shows its value: integers and passwords with "%d", hundredths
// with two decimals, flags as check-box states. Kept fields are skipped.
void ShowFields(ui::Dialog& dlg, std::span<const ParameterField> fields);

// True when every typed field's text is a value its item holds (an empty one is 0). Else the
// first refused field is named in a message with the values it takes, it gets the focus with
// its text selected, and the answer is false: the action that would write stops there.
bool CheckFields(ui::Dialog& dlg, std::span<const ParameterField> fields);

// Every field with a control takes its control's text or check state back; run CheckFields
// first (a text it would refuse leaves the field as it was). Kept fields keep their value.
void TakeFields(const ui::Dialog& dlg, std::span<const ParameterField> fields);
