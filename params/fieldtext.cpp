/*
 * Moves parameter values between the fields and a screen's controls, with each field's text form
 * choosing the conversion. SetFieldForms sets what an edit accepts and ShowFields fills the
 * controls. On a save CheckFields reads the texts without storing them, then TakeFields reads them
 * again and stores; sending to the controller is left to the caller.
 */
#include "params/fieldtext.h"

#include "screens/edittext.h"
#include "screens/typedfield.h"

namespace {

// Only typed text can be refused: a check box has just its state and a kept field has no control.
bool IsTyped(const ParameterField& f)
{
    return f.form == TextForm::Integer || f.form == TextForm::Hundredths ||
           f.form == TextForm::Password;
}

}  // namespace

bool CheckFields(ui::Dialog& dlg, std::span<const ParameterField> fields)
{
    for (const ParameterField& f : fields) {
        if (!IsTyped(f))
            continue;
        const ValueForm form = f.Form();
        if (ReadEditValue(dlg.GetDlgItemText(f.controlId), form).verdict != ValueVerdict::Taken) {
            RefuseTypedValue(dlg, f.controlId, TemplateCaption(dlg.Template(), f.controlId), form);
            return false;
        }
    }
    return true;
}

void SetFieldForms(ui::Dialog& dlg, std::span<const ParameterField> fields)
{
    for (const ParameterField& f : fields) {
        switch (f.form) {
        case TextForm::Hundredths:
            dlg.SetNumberForm(f.controlId, ui::NumberForm::Decimal);
            break;
        case TextForm::Integer:
            // Only the 32-bit items can be negative; the narrower ones are unsigned and widen to
            // int32, so 65535 shows as 65535, not -1.
            dlg.SetNumberForm(f.controlId, f.width == FieldWidth::Int32 ? ui::NumberForm::Signed
                                                                        : ui::NumberForm::Unsigned);
            break;
        case TextForm::Password:  // masked: it shows no number, and the prompts take digits only
        case TextForm::CheckBox:
        case TextForm::Kept:
            break;
        }
    }
}

void ShowFields(ui::Dialog& dlg, std::span<const ParameterField> fields)
{
    for (const ParameterField& f : fields) {
        switch (f.form) {
        case TextForm::Integer:
        case TextForm::Password:
            SetEditInt(dlg, f.controlId, f.Get());
            break;
        case TextForm::Hundredths:
            // A stored 1250 shows as 12.50.
            SetEditHundredths(dlg, f.controlId, f.Get());
            break;
        case TextForm::CheckBox:
            dlg.CheckDlgButton(f.controlId, f.Get() != 0 ? 1 : 0);
            break;
        case TextForm::Kept:
            break;
        }
    }
}

void TakeFields(const ui::Dialog& dlg, std::span<const ParameterField> fields)
{
    for (const ParameterField& f : fields) {
        switch (f.form) {
        case TextForm::Integer:
        case TextForm::Password:
        case TextForm::Hundredths: {
            // Uses the same form as CheckFields, so a text that passed there gets the same verdict
            // here.
            const ValueReading r = ReadEditValue(dlg.GetDlgItemText(f.controlId), f.Form());
            if (r.verdict == ValueVerdict::Taken)
                f.Set(r.value);
            break;
        }
        case TextForm::CheckBox:
            f.Set(GetCheck(dlg, f.controlId));
            break;
        case TextForm::Kept:
            break;
        }
    }
}
