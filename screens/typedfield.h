// Typed numbers taken from a screen's edits under the one value rule (screens/typedvalue.h),
// all of an action's fields checked before the action writes anything.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "screens/typedvalue.h"
#include "ui/dialog.h"

struct TypedField {
    int id;  // the edit
    ValueForm form;
    std::string caption;  // the field as the screen names it, with its axis or column
};

// The value of an edit's text under `form`; an empty (or blank) text is 0.
ValueReading ReadEditValue(std::string_view text, const ValueForm& form);

// The message that refuses a text for a field: "Pulses/mm: X Axis takes whole numbers from
// 0 to 65535."
std::string RefusalMessage(const std::string& caption, const ValueForm& form);

// Reads every field in order. When all are taken, `values` (one per field) holds them and
// the answer is true. Otherwise nothing is stored: the first refused field's message is
// shown, the field gets the focus with its text selected, and the answer is false.
bool TakeTypedValues(ui::Dialog& dlg, std::span<const TypedField> fields, int32_t* values);
bool TakeTypedValue(ui::Dialog& dlg, const TypedField& field, int32_t* value);

// Shows the refusal of `id`'s text and puts the focus on it, its text selected.
void RefuseTypedValue(ui::Dialog& dlg, int id, const std::string& caption, const ValueForm& form);

// How a template captions a control: the static texts just left of it on its row, then the
// heading of its column (the static text above it, with only edits between), joined by a
// blank: "Pulses/mm: X Axis", "Step: X", "Default Program No.:". "" when it has none.
std::string TemplateCaption(const ui::DialogTemplate& tmpl, int id);
