// The single-line edit of our dialogs, with the typed-key filters of the template styles,
// and the hint a digits-only edit shows when it refuses a key. Private to ui/.
#pragma once

#include <QLineEdit>
#include <QRect>
#include <cstdint>
#include <span>
#include <vector>

#include "ui/dialog.h"

namespace ui {

// A single-line edit. Typed keys only are filtered; pasted text goes in as it is.
// - Style::UpperCase: typed letters become upper case.
// - Style::Digits: digit keys, and what the edit's number form adds (a leading minus, one
//   decimal point); any other printable key is refused with the hint beside the edit.
class EditBox : public QLineEdit {
public:
    EditBox(QWidget* parent, uint32_t style);
    void SetNumberForm(NumberForm form) { form_ = form; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool Refused(const QKeyEvent* e) const;
    uint32_t style_;
    NumberForm form_ = NumberForm::Unsigned;
};

// True when `text` is a number of the form as it is typed: digits, with a leading minus
// (Signed, Decimal) and one decimal point (Decimal). The empty text and "-" fit.
bool FitsNumberForm(const QString& text, NumberForm form);

// Where a hint of one of `sizes` goes beside `field`, inside `area` (the parent's rectangle):
// the nearest place that covers no other control, else the nearest that covers no input
// control (edits, buttons, check boxes; captions may be covered), never the field itself.
QRect PlaceHint(std::span<const QSize> sizes, const QRect& field, const QRect& area,
                const std::vector<QRect>& inputs, const std::vector<QRect>& captions);

// The refusal hint shown beside `field` (a child label of the field's parent) for a while;
// HideRefusalHint takes it away.
void ShowRefusalHint(QWidget* field);
void HideRefusalHint(QWidget* field);

}  // namespace ui
