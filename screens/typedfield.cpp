#include "screens/typedfield.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "screens/textchars.h"

namespace {

// Dialog units by which the left edges of one column's controls may differ.
constexpr int kColumnSlack = 2;
// Dialog units from a row's caption to the first input it captions, at most.
constexpr int kCaptionReach = 16;

bool IsBlankText(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsFieldBlank);
}

std::string Trimmed(const char* text)
{
    std::string_view t(text);
    while (!t.empty() && t.front() == ' ')
        t.remove_prefix(1);
    while (!t.empty() && t.back() == ' ')
        t.remove_suffix(1);
    return std::string(t);
}

// Vertical spans that share a row: one reaches into the middle of the other.
bool SameRow(const ui::ControlTemplate& a, const ui::ControlTemplate& b)
{
    const int aMid = a.y + a.cy / 2;
    const int bMid = b.y + b.cy / 2;
    return (aMid >= b.y && aMid < b.y + b.cy) || (bMid >= a.y && bMid < a.y + a.cy);
}

bool Overlap(const ui::ControlTemplate& a, const ui::ControlTemplate& b)
{
    return a.x < b.x + b.cx && b.x < a.x + a.cx;
}

// Horizontal spans that share a column: one reaches over the middle of the other.
bool SameColumn(const ui::ControlTemplate& a, const ui::ControlTemplate& b)
{
    const int aMid = a.x + a.cx / 2;
    const int bMid = b.x + b.cx / 2;
    return (aMid >= b.x && aMid < b.x + b.cx) || (bMid >= a.x && bMid < a.x + a.cx);
}

bool IsInput(const ui::ControlTemplate& c)
{
    return c.kind == ui::ControlKind::Edit || c.kind == ui::ControlKind::CheckBox ||
           c.kind == ui::ControlKind::PushButton;
}

// A static text with an input right beside it on its row captions that row (or gives its
// unit), not a column.
bool HasInputBeside(std::span<const ui::ControlTemplate> controls, const ui::ControlTemplate& text)
{
    const auto near = [](int gap) { return gap >= -kColumnSlack && gap <= kCaptionReach; };
    return std::any_of(controls.begin(), controls.end(), [&](const ui::ControlTemplate& c) {
        return IsInput(c) && SameRow(c, text) &&
               (near(c.x - (text.x + text.cx)) || near(text.x - (c.x + c.cx)));
    });
}

bool Counts(const ui::ControlTemplate& c)
{
    return c.kind != ui::ControlKind::GroupBox;
}

}  // namespace

ValueReading ReadEditValue(std::string_view text, const ValueForm& form)
{
    if (IsBlankText(text))
        return {ValueVerdict::Taken, 0};  // an empty field is sent as 0
    return ReadTypedValue(text, form);
}

std::string RefusalMessage(const std::string& caption, const ValueForm& form)
{
    return caption + " takes " + FormValuesText(form) + ".";
}

void RefuseTypedValue(ui::Dialog& dlg, int id, const std::string& caption, const ValueForm& form)
{
    dlg.MessageBox(RefusalMessage(caption, form));
    dlg.GotoDlgCtrl(id);
}

bool TakeTypedValues(ui::Dialog& dlg, std::span<const TypedField> fields, int32_t* values)
{
    std::vector<int32_t> taken(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TypedField& f = fields[i];
        const ValueReading r = ReadEditValue(dlg.GetDlgItemText(f.id), f.form);
        if (r.verdict != ValueVerdict::Taken) {
            RefuseTypedValue(dlg, f.id, f.caption, f.form);
            return false;
        }
        taken[i] = r.value;
    }
    std::copy(taken.begin(), taken.end(), values);
    return true;
}

bool TakeTypedValue(ui::Dialog& dlg, const TypedField& field, int32_t* value)
{
    return TakeTypedValues(dlg, std::span<const TypedField>(&field, 1), value);
}

std::string TemplateCaption(const ui::DialogTemplate& tmpl, int id)
{
    const auto controls = tmpl.controls;
    const auto self = std::find_if(controls.begin(), controls.end(),
                                   [id](const ui::ControlTemplate& c) { return c.id == id; });
    if (self == controls.end())
        return {};
    // The row: static texts left of the control, back to the nearest other control.
    std::vector<const ui::ControlTemplate*> row;
    for (const ui::ControlTemplate& c : controls) {
        if (&c == &*self || !Counts(c) || !SameRow(c, *self) || c.x + c.cx > self->x)
            continue;
        row.push_back(&c);
    }
    std::sort(row.begin(), row.end(), [](auto* a, auto* b) { return a->x > b->x; });
    // The texts right before it (past the edits of a grid row, which share the row's
    // caption); a one-letter text names an axis of the row captioned further left.
    std::string caption;
    std::size_t k = 0;
    while (k < row.size() && row[k]->kind == ui::ControlKind::Edit)
        ++k;
    for (; k < row.size() && row[k]->kind == ui::ControlKind::Static; ++k) {
        const std::string text = Trimmed(row[k]->text);
        if (!text.empty())
            caption = caption.empty() ? text : text + " " + caption;
    }
    if (caption.size() == 1) {
        const auto first = std::find_if(row.rbegin(), row.rend(),
                                        [](auto* c) { return c->kind == ui::ControlKind::Static; });
        if (first != row.rend() && Trimmed((*first)->text).size() > 1) {
            caption = Trimmed((*first)->text) + " " + caption;
        }
    }
    // The column: up from the control, over the edits and check boxes of its column (their
    // left edges in line), to a static text that captions no row.
    std::vector<const ui::ControlTemplate*> column;
    for (const ui::ControlTemplate& c : controls) {
        if (&c == &*self || !Counts(c) || !Overlap(c, *self) || c.y + c.cy > self->y)
            continue;
        column.push_back(&c);
    }
    std::sort(column.begin(), column.end(), [](auto* a, auto* b) { return a->y > b->y; });
    for (const ui::ControlTemplate* c : column) {
        const bool gridControl =
            c->kind == ui::ControlKind::Edit || c->kind == ui::ControlKind::CheckBox;
        if (gridControl && std::abs(c->x - self->x) <= kColumnSlack)
            continue;
        if (c->kind == ui::ControlKind::Static && SameColumn(*c, *self) &&
            !HasInputBeside(controls, *c)) {
            const std::string text = Trimmed(c->text);
            if (!text.empty())
                caption = caption.empty() ? text : caption + " " + text;
        }
        break;
    }
    return caption;
}
