// Parameter fields in the controls of their screen.
#pragma once

#include <span>

#include "params/parameterimage.h"
#include "ui/dialog.h"

// Every field with a control shows its value: integers and passwords with "%d", hundredths
// with two decimals, flags as check-box states. Kept fields are skipped.
void ShowFields(ui::Dialog& dlg, std::span<const ParameterField> fields);

// Every field with a control takes its control's text or check state back, keeping what its
// width holds. Kept fields keep their value.
void TakeFields(const ui::Dialog& dlg, std::span<const ParameterField> fields);
