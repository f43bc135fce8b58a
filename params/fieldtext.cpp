#include "params/fieldtext.h"

#include "screens/edittext.h"

void SetFieldForms(ui::Dialog& dlg, std::span<const ParameterField> fields) {
    for (const ParameterField& f : fields) {
        switch (f.form) {
        case TextForm::Hundredths:
            dlg.SetNumberForm(f.controlId, ui::NumberForm::Decimal);
            break;
        case TextForm::Integer:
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

void ShowFields(ui::Dialog& dlg, std::span<const ParameterField> fields) {
    for (const ParameterField& f : fields) {
        switch (f.form) {
        case TextForm::Integer:
        case TextForm::Password:
            SetEditInt(dlg, f.controlId, f.Get());
            break;
        case TextForm::Hundredths:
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

void TakeFields(const ui::Dialog& dlg, std::span<const ParameterField> fields) {
    for (const ParameterField& f : fields) {
        switch (f.form) {
        case TextForm::Integer:
        case TextForm::Password:
            f.Set(GetEditInt(dlg, f.controlId));
            break;
        case TextForm::Hundredths:
            f.Set(GetEditHundredths(dlg, f.controlId));
            break;
        case TextForm::CheckBox:
            f.Set(GetCheck(dlg, f.controlId));
            break;
        case TextForm::Kept:
            break;
        }
    }
}
