// Parameter fields in the controls of their screen.
#pragma once

#include <span>

#include "params/parameterimage.h"
#include "ui/dialog.h"

// Every digits-only edit of a field takes from the keyboard the characters its value shows
// in: hundredths a minus and a decimal point, signed 32-bit integers a minus; unsigned
// fields and passwords digits only.
void SetFieldForms(ui::Dialog& dlg, std::span<const ParameterField> fields);

// Every field with a control shows its value: integers and passwords with "%d", hundredths
// with two decimals, flags as check-box states. Kept fields are skipped.
void ShowFields(ui::Dialog& dlg, std::span<const ParameterField> fields);

// Every field with a control takes its control's text or check state back, keeping what its
// width holds. Kept fields keep their value.
void TakeFields(const ui::Dialog& dlg, std::span<const ParameterField> fields);
