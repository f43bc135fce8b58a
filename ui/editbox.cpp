#include "ui/editbox.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <limits>
#include <span>

#include "ui/internal.h"

namespace ui {

namespace {

constexpr int kHintShownMs = 5000;  // the refused-key hint, unless a key or leaving ends it
constexpr int kHintGap = 2;         // pixels between the field and its hint
constexpr int kHintMargin = 3;      // pixels of padding inside the hint
constexpr int kHintStep = 2;        // pixels between the places tried for the hint
const char* const kHintName = "brevikRefusalHint";

bool IsDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// The gap between two rectangles that do not meet, counted along both axes.
int Distance(const QRect& a, const QRect& b)
{
    const int dx = std::max({0, a.left() - b.right() - 1, b.left() - a.right() - 1});
    const int dy = std::max({0, a.top() - b.bottom() - 1, b.top() - a.bottom() - 1});
    return dx + dy;
}

long long CoveredArea(const QRect& r, const std::vector<QRect>& rects)
{
    long long area = 0;
    for (const QRect& o : rects) {
        const QRect i = r.intersected(o);
        if (!i.isEmpty())
            area += static_cast<long long>(i.width()) * i.height();
    }
    return area;
}

// The hint label of a parent, made on first use.
QLabel* HintLabel(QWidget* parent, bool create)
{
    auto* label = parent->findChild<QLabel*>(QLatin1String(kHintName), Qt::FindDirectChildrenOnly);
    if (label != nullptr || !create)
        return label;
    label = new QLabel(parent);
    label->setObjectName(QLatin1String(kHintName));
    label->setText(QString::fromUtf8(kDigitsOnlyHint));
    label->setTextFormat(Qt::PlainText);
    label->setFont(QToolTip::font());
    label->setPalette(QToolTip::palette());
    label->setAutoFillBackground(true);
    label->setFrameStyle(QFrame::Box | QFrame::Plain);
    label->setMargin(kHintMargin);
    label->setFocusPolicy(Qt::NoFocus);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->hide();
    auto* timer = new QTimer(label);
    timer->setObjectName(QStringLiteral("hideTimer"));
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, label, &QWidget::hide);
    return label;
}

}  // namespace

EditBox::EditBox(QWidget* parent, uint32_t style) : QLineEdit(parent), style_(style)
{
    if (style_ & Style::UpperCase) {
        connect(this, &QLineEdit::textEdited, this, [this](const QString& t) {
            const QString upper = t.toUpper();
            if (upper != t) {
                const int pos = cursorPosition();
                setText(upper);
                setCursorPosition(pos);
            }
        });
    }
}

void EditBox::keyPressEvent(QKeyEvent* e)
{
    if ((style_ & Style::Digits) && !isReadOnly()) {
        HideRefusalHint(this);
        if (Refused(e)) {
            e->accept();  // the key is swallowed, and the operator is told why
            ShowRefusalHint(this);
            return;
        }
    }
    QLineEdit::keyPressEvent(e);
}

void EditBox::focusOutEvent(QFocusEvent* e)
{
    HideRefusalHint(this);
    QLineEdit::focusOutEvent(e);
}

// A typed key is refused when it is printable and the text it would leave is no number of
// the edit's form. Digits are always taken where the text was no such number before (a
// pasted text), as a digits-only edit always has.
bool EditBox::Refused(const QKeyEvent* e) const
{
    if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString typed = e->text();
    if (typed.isEmpty())
        return false;
    bool digits = true;
    for (const QChar c : typed) {
        if (!c.isPrint())
            return false;  // editing keys
        digits = digits && IsDigit(c);
    }
    if (form_ == NumberForm::Unsigned)
        return !digits;
    const QString before = text();
    const int start = hasSelectedText() ? selectionStart() : cursorPosition();
    const int end = hasSelectedText() ? selectionEnd() : cursorPosition();
    const QString after = before.left(start) + typed + before.mid(end);
    if (FitsNumberForm(after, form_))
        return false;
    return !(digits && !FitsNumberForm(before, form_));
}

bool FitsNumberForm(const QString& text, NumberForm form)
{
    qsizetype i = 0;
    if (form != NumberForm::Unsigned && i < text.size() && text[i] == QLatin1Char('-'))
        ++i;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i]))
            continue;
        if (form == NumberForm::Decimal && text[i] == QLatin1Char('.') && !point) {
            point = true;
            continue;
        }
        return false;
    }
    return true;
}

QRect PlaceHint(std::span<const QSize> sizes, const QRect& field, const QRect& area,
                const std::vector<QRect>& inputs, const std::vector<QRect>& captions)
{
    // A place that covers a caption counts as this much farther away.
    const int captionPenalty = 2 * field.height();
    QRect best;
    long long bestCost = std::numeric_limits<long long>::max();
    const auto consider = [&](const QRect& r) {
        long long cost = Distance(r, field);
        if (cost >= bestCost || r.intersects(field.adjusted(-1, -1, 1, 1)))
            return;
        if (CoveredArea(r, captions) > 0)
            cost += captionPenalty;
        // Covering an input control is the last resort: the least of it, then the nearest.
        const long long covered = CoveredArea(r, inputs);
        if (covered > 0)
            cost += (covered + 1) * (area.width() + area.height() + 1);
        if (cost < bestCost) {
            bestCost = cost;
            best = r;
        }
    };
    for (const QSize size : sizes) {
        const int w = std::min(size.width(), area.width());
        const int h = size.height();
        const int lastX = std::max(area.left(), area.right() + 1 - w);
        const int lastY = std::max(area.top(), area.bottom() + 1 - h);
        // Aligned with the field's left or right edge, just beside it, or anywhere on a row.
        const int aligned[] = {field.left(), field.right() + 1 - w, field.right() + 1 + kHintGap,
                               field.left() - kHintGap - w};
        for (int y = area.top(); y <= lastY; y += kHintStep) {
            for (const int x : aligned)
                consider(QRect(std::clamp(x, area.left(), lastX), y, w, h));
            for (int x = area.left(); x <= lastX; x += 2 * kHintStep)
                consider(QRect(x, y, w, h));
        }
        // Right under and right over the field, whatever the step.
        for (const int y : {field.bottom() + 1 + kHintGap, field.top() - kHintGap - h}) {
            if (y < area.top() || y > lastY)
                continue;
            for (const int x : aligned)
                consider(QRect(std::clamp(x, area.left(), lastX), y, w, h));
        }
    }
    if (best.isNull() && !sizes.empty()) {
        best =
            QRect(field.left(), field.bottom() + 1 + kHintGap, sizes[0].width(), sizes[0].height());
    }
    return best;
}

void ShowRefusalHint(QWidget* field)
{
    QWidget* parent = field->parentWidget();
    if (parent == nullptr)
        return;
    QLabel* label = HintLabel(parent, true);
    const QRect area = parent->rect();
    // On one line, or on two or three where that finds a free place nearer the field.
    label->setWordWrap(false);
    label->adjustSize();
    const QSize line = label->sizeHint();
    label->setWordWrap(true);
    std::vector<QSize> sizes;
    for (const int lines : {1, 2, 3}) {
        const int width =
            std::min(area.width(), line.width() / lines + 2 * kHintMargin * (lines > 1));
        sizes.emplace_back(width, label->heightForWidth(width));
    }
    std::vector<QRect> inputs;
    std::vector<QRect> captions;
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (w == nullptr || w == field || w == label || w->isHidden() || w->isWindow())
            continue;
        if (qobject_cast<QGroupBox*>(w) != nullptr)
            continue;  // a frame: the hint may lie inside it
        if (qobject_cast<QLabel*>(w) != nullptr) {
            captions.push_back(w->geometry());
        } else {
            inputs.push_back(w->geometry());
        }
    }
    label->setGeometry(PlaceHint(sizes, field->geometry(), area, inputs, captions));
    label->raise();
    label->show();
    label->findChild<QTimer*>(QStringLiteral("hideTimer"))->start(kHintShownMs);
}

void HideRefusalHint(QWidget* field)
{
    QWidget* parent = field->parentWidget();
    if (parent == nullptr)
        return;
    if (QLabel* label = HintLabel(parent, false))
        label->hide();
}

namespace detail {

std::string ShownHint()
{
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName() == QLatin1String(kHintName) && w->isVisible()) {
            return static_cast<QLabel*>(w)->text().toStdString();
        }
    }
    return {};
}

}  // namespace detail

}  // namespace ui
