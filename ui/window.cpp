#include "ui/window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QGuiApplication>
#include <QStyle>
#include <QTimer>

#include <algorithm>

#include "ui/editbox.h"
#include "ui/internal.h"

namespace ui {

namespace {

constexpr int kDialogFontPoints = 8;
constexpr int kLettersInAverage = 52;
constexpr int kActivationWaitMs = 500;  // how long a run's start notice waits for activation
// Room kept on the screen for the window frame (title bar and borders) of a dialog.
const QSize kFrameAllowance(16, 48);

QString FromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
std::string ToUtf8(const QString& s)
{
    return s.toUtf8().toStdString();
}

// Multiplies and divides with rounding half away from zero, as the original platform's
// MulDiv does when it maps dialog units.
int MulDiv(int value, int mul, int div)
{
    const long long p = static_cast<long long>(value) * mul;
    const long long q = p >= 0 ? (2 * p + div) / (2 * div) : -((-2 * p + div) / (2 * div));
    return static_cast<int>(q);
}

// Static text: '&' marks a mnemonic unless the control has no prefix ("&&" shows one '&');
// line ends may come as "\r\n".
QString StaticDisplay(const std::string& text, bool prefix)
{
    QString s = FromUtf8(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!prefix)
        return s;
    QString out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&')) {
            if (i + 1 < s.size() && s[i + 1] == QLatin1Char('&')) {
                out += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        out += s[i];
    }
    return out;
}

// A check box that toggles itself only when it is automatic.
class CheckBox : public QCheckBox {
public:
    CheckBox(QWidget* parent, bool automatic) : QCheckBox(parent), auto_(automatic) {}

protected:
    void nextCheckState() override
    {
        if (auto_)
            QCheckBox::nextCheckState();
    }

private:
    bool auto_;
};

// A push-like check box: a push button that stays down while checked, and then shows in
// the highlight colours, so that "on" stands out from "off" at a glance.
class PushCheck : public QPushButton {
public:
    PushCheck(QWidget* parent, bool automatic) : QPushButton(parent), auto_(automatic)
    {
        setCheckable(true);
        setAutoDefault(false);
        connect(this, &QAbstractButton::toggled, this, [this](bool on) { ShowState(on); });
    }

protected:
    void nextCheckState() override
    {
        if (auto_)
            QPushButton::nextCheckState();
    }

private:
    void ShowState(bool on)
    {
        if (!on) {
            setPalette(QPalette());
            return;
        }
        QPalette p = palette();
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(group, QPalette::Button, p.color(group, QPalette::Highlight));
            p.setColor(group, QPalette::ButtonText, p.color(group, QPalette::HighlightedText));
        }
        setPalette(p);
    }
    bool auto_;
};

// A group box whose frame runs through the middle of its title line, the title drawn in a
// gap of the frame: controls just under the title sit inside the frame, not across it.
class GroupFrame : public QGroupBox {
public:
    GroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QFontMetrics fm(font());
        const QRect frame = rect().adjusted(0, fm.height() / 2, -1, -1);
        // An etched line: dark, and light just inside it.
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawRect(frame.adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::Light));
        painter.drawRect(frame.adjusted(1, 1, 0, 0));
        if (title().isEmpty())
            return;
        const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextShowMnemonic;
        QRect text = fm.boundingRect(QRect(0, 0, width(), fm.height()), flags, title());
        text.moveTo(fm.averageCharWidth() + kTitleGap, 0);
        painter.fillRect(text.adjusted(-kTitleGap, 0, kTitleGap, 0), palette().window());
        style()->drawItemText(&painter, text, flags, palette(), isEnabled(), title(),
                              QPalette::WindowText);
    }

private:
    static constexpr int kTitleGap = 2;  // pixels of gap in the frame on each side of the title
};

// An edit given a text shows it from its first character, the caret at the start.
void ShowFromStart(QLineEdit* e)
{
    e->setCursorPosition(0);
}

QPixmap IconPixmap(const IconTemplate* icon)
{
    if (icon == nullptr || icon->xpm == nullptr)
        return {};
    return QPixmap(icon->xpm);
}

}  // namespace

QFont DialogFont()
{
    const QString family = QFontDatabase::hasFamily(QStringLiteral("Verdana"))
                               ? QStringLiteral("Verdana")
                               : QStringLiteral("DejaVu Sans");
    QFont font(family);
    font.setPointSize(kDialogFontPoints);
    return font;
}

BaseUnits ComputeBaseUnits(const QFont& font)
{
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {(width + kLettersInAverage / 2) / kLettersInAverage, fm.height()};
}

DialogWindow::DialogWindow(Dialog& owner, const DialogTemplate& tmpl)
    : QDialog(nullptr), owner_(owner)
{
    detail::InstallMouseHook();
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (tmpl.minimizeBox)
        flags |= Qt::WindowMinimizeButtonHint;
    if (tmpl.taskbar)
        flags = (flags & ~Qt::Dialog) | Qt::Window;
    setWindowFlags(flags);
    setFont(DialogFont());
    units_ = ComputeBaseUnits(font());
    setWindowTitle(QString::fromUtf8(tmpl.caption ? tmpl.caption : ""));
    const QSize client(MapX(tmpl.cx), MapY(tmpl.cy));
    const QSize shown = FittedSize(client);
    if (shown != client) {
        // Larger than the screen: the controls lie in a scroll area, so all of them can be
        // reached; the window takes what the screen has room for.
        auto* scroll = new QScrollArea(this);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setFocusPolicy(Qt::NoFocus);
        host_ = new QWidget;
        host_->setFixedSize(client);
        scroll->setWidget(host_);
        scroll->setGeometry(0, 0, shown.width(), shown.height());
    }
    setFixedSize(shown);
    setSizeGripEnabled(false);
    Build(tmpl);
}

// The client size the window gets: the template's, unless the screen's available area (less
// room for the window frame) is smaller; then as much as fits, with room for scroll bars.
QSize DialogWindow::FittedSize(QSize client) const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return client;
    const QSize room = screen->availableGeometry().size() - kFrameAllowance;
    if (client.width() <= room.width() && client.height() <= room.height())
        return client;
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const bool tall = client.height() > room.height();
    const bool wide = client.width() > room.width();
    return {std::min(client.width() + (tall ? bar : 0), room.width()),
            std::min(client.height() + (wide ? bar : 0), room.height())};
}

DialogWindow::~DialogWindow()
{
    StopAllTimers();
}

int DialogWindow::MapX(int x) const
{
    return MulDiv(x, units_.x, 4);
}
int DialogWindow::MapY(int y) const
{
    return MulDiv(y, units_.y, 8);
}

void DialogWindow::Build(const DialogTemplate& tmpl)
{
    QWidget* previous = nullptr;
    std::vector<QWidget*> groups;
    for (const ControlTemplate& c : tmpl.controls) {
        QWidget* w = MakeControl(c);
        w->setGeometry(MapX(c.x), MapY(c.y), MapX(c.cx), MapY(c.cy));
        if (c.kind == ControlKind::Picture) {
            auto* label = static_cast<QLabel*>(w);
            if (!label->pixmap().isNull()) {
                // An icon picture takes the size of its icon.
                w->resize(label->pixmap().size().expandedTo(QSize(1, 1)));
            }
        }
        if (c.style & Style::Disabled)
            w->setEnabled(false);
        if (c.style & Style::Hidden)
            w->setVisible(false);
        if (c.kind == ControlKind::GroupBox)
            groups.push_back(w);
        if (c.id != kNoId && byId_.find(c.id) == byId_.end())
            byId_[c.id] = w;
        ids_[w] = c.id;
        kinds_[w] = c.kind;
        order_.push_back(w);
        if (w->focusPolicy() != Qt::NoFocus) {
            if (previous != nullptr)
                QWidget::setTabOrder(previous, w);
            previous = w;
        }
    }
    // Group boxes only frame the controls inside them: drawn behind, never hit.
    for (QWidget* g : groups)
        g->lower();
}

QWidget* DialogWindow::MakeControl(const ControlTemplate& c)
{
    const char* raw = c.text ? c.text : "";
    const QString text = QString::fromUtf8(raw);
    // A click on a push button or a check box runs the control's command.
    const auto dispatchClicks = [this, id = c.id](QAbstractButton* b) {
        connect(b, &QAbstractButton::clicked, this, [this, id] {
            if (id != kNoId)
                owner_.Dispatch(id);
        });
    };
    switch (c.kind) {
    case ControlKind::PushButton: {
        auto* b = new QPushButton(text, host_);
        b->setAutoDefault(true);
        b->setDefault((c.style & Style::Default) != 0);
        if ((c.style & Style::Default) && defaultId_ == kNotAControl)
            defaultId_ = c.id;
        b->setFocusPolicy(Qt::StrongFocus);
        dispatchClicks(b);
        return b;
    }
    case ControlKind::Static: {
        auto* l = new QLabel(host_);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        Qt::Alignment align = Qt::AlignTop | Qt::AlignLeft;
        if (c.style & Style::Right)
            align = Qt::AlignTop | Qt::AlignRight;
        if (c.style & Style::Center)
            align = Qt::AlignTop | Qt::AlignHCenter;
        l->setAlignment(align);
        if (c.style & Style::Border)
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        l->setProperty("brevikNoPrefix", (c.style & Style::NoPrefix) != 0);
        l->setText(StaticDisplay(raw, (c.style & Style::NoPrefix) == 0));
        l->setFocusPolicy(Qt::NoFocus);
        if (c.id != kNoId)
            staticTexts_[c.id] = raw;
        return l;
    }
    case ControlKind::GroupBox: {
        auto* g = new GroupFrame(text, host_);
        g->setFocusPolicy(Qt::NoFocus);
        g->setAttribute(Qt::WA_TransparentForMouseEvents);
        return g;
    }
    case ControlKind::Edit: {
        if (c.style & Style::Multiline) {
            auto* e = new QPlainTextEdit(host_);
            e->setPlainText(text);
            e->setReadOnly((c.style & Style::ReadOnly) != 0);
            e->setTabChangesFocus(true);
            e->setFocusPolicy(Qt::StrongFocus);
            return e;
        }
        auto* e = new EditBox(host_, c.style);
        e->setText(text);
        ShowFromStart(e);
        e->setReadOnly((c.style & Style::ReadOnly) != 0);
        if (c.style & Style::Password)
            e->setEchoMode(QLineEdit::Password);
        e->setFocusPolicy(Qt::StrongFocus);
        return e;
    }
    case ControlKind::CheckBox: {
        const bool automatic = (c.style & Style::Auto) != 0;
        QAbstractButton* b = nullptr;
        if (c.style & Style::PushLike) {
            b = new PushCheck(host_, automatic);
        } else {
            b = new CheckBox(host_, automatic);
        }
        b->setText(text);
        b->setFocusPolicy(Qt::StrongFocus);
        dispatchClicks(b);
        return b;
    }
    case ControlKind::Picture: {
        auto* l = new QLabel(host_);
        l->setFocusPolicy(Qt::NoFocus);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        if (c.style & Style::Border)
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        const QPixmap pm = IconPixmap(FindIcon(c.icon));
        if (!pm.isNull())
            l->setPixmap(pm);
        return l;
    }
    }
    return new QWidget(host_);
}

QWidget* DialogWindow::Control(int id) const
{
    const auto it = byId_.find(id);
    return it == byId_.end() ? nullptr : it->second;
}

int DialogWindow::ControlId(const QObject* widget) const
{
    const auto it = ids_.find(widget);
    return it == ids_.end() ? kNotAControl : it->second;
}

ControlKind DialogWindow::KindOf(const QWidget* w) const
{
    const auto it = kinds_.find(w);
    return it == kinds_.end() ? ControlKind::Static : it->second;
}

void DialogWindow::SetText(int id, const std::string& text)
{
    QWidget* w = Control(id);
    if (w == nullptr)
        return;
    const QString t = FromUtf8(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(t);
        ShowFromStart(e);
    } else if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) {
        QString s = t;
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        pe->setPlainText(s);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(t);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(t);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        staticTexts_[id] = text;
        l->setText(StaticDisplay(text, !l->property("brevikNoPrefix").toBool()));
    }
}

std::string DialogWindow::Text(int id) const
{
    QWidget* w = Control(id);
    if (w == nullptr)
        return {};
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return ToUtf8(e->text());
    if (auto* pe = qobject_cast<QPlainTextEdit*>(w)) {
        QString s = pe->toPlainText();
        s.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        return ToUtf8(s);
    }
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return ToUtf8(g->title());
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return ToUtf8(b->text());
    const auto it = staticTexts_.find(id);
    return it == staticTexts_.end() ? std::string() : it->second;
}

void DialogWindow::FocusFirstControl()
{
    for (QWidget* w : order_) {
        if (w->focusPolicy() != Qt::NoFocus && w->isEnabled() && !w->isHidden()) {
            Focus(w);
            return;
        }
    }
}

void DialogWindow::Focus(QWidget* w)
{
    w->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        // All of the text selected, the caret at the start, so it shows from there.
        const int length = static_cast<int>(e->text().size());
        e->setSelection(length, -length);
    }
}

void DialogWindow::SetAboutText(const std::string& text)
{
    aboutText_ = text;
}

void DialogWindow::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // A focused push button took Enter itself; here the default button runs.
        const int id = DefaultButtonId();
        if (id == kNotAControl) {
            owner_.Dispatch(IDOK);
        } else if (QWidget* b = Control(id); b != nullptr && b->isEnabled() && b->isVisible()) {
            owner_.Dispatch(id);
        }
        event->accept();
        return;
    }
    case Qt::Key_Escape:
        owner_.Dispatch(IDCANCEL);
        event->accept();
        return;
    case Qt::Key_F1:
        if (!aboutText_.empty()) {
            owner_.OnAbout();
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void DialogWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    if (finishing_ || orphaned_)
        return;
    owner_.OnClose();  // the run ends through EndDialog, if at all
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event)
{
    if (aboutText_.empty() && menuEntries_.empty()) {
        event->ignore();
        return;
    }
    detail::LoseCapture();
    QMenu menu(this);
    QAction* about = aboutText_.empty() ? nullptr : menu.addAction(FromUtf8(aboutText_));
    if (about != nullptr && !menuEntries_.empty())
        menu.addSeparator();
    for (const auto& [command, text] : menuEntries_)
        menu.addAction(FromUtf8(text))->setData(command);
    QAction* picked = menu.exec(event->globalPos());
    if (picked == nullptr)
        return;
    if (picked == about) {
        owner_.OnAbout();
        return;
    }
    owner_.OnMenuCommand(picked->data().toInt());
}

void DialogWindow::AddMenuEntry(int command, const std::string& text)
{
    menuEntries_.emplace_back(command, text);
}

void DialogWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange && !orphaned_) {
        if (!isActiveWindow() && detail::CaptureControl() != nullptr &&
            detail::CaptureControl()->window() == this) {
            detail::LoseCapture();
        }
        owner_.OnActivate(isActiveWindow());
        if (isActiveWindow() && announce_) {
            QTimer::singleShot(0, this, [this] { Announce(); });
        }
    }
    QDialog::changeEvent(event);
}

void DialogWindow::AnnounceWhenActive(std::function<void()> announce)
{
    announce_ = std::move(announce);
    QTimer::singleShot(0, this, [this] {
        if (isActiveWindow())
            Announce();
    });
    QTimer::singleShot(kActivationWaitMs, this, [this] { Announce(); });
}

void DialogWindow::Announce()
{
    if (!announce_)
        return;
    // A run that a nested run has covered before it was announced is announced when it is
    // on top again (the operator could not have reached it meanwhile).
    const auto& running = detail::RunningDialogs();
    if (!running.empty() && running.back() != &owner_)
        return;
    const auto announce = std::move(announce_);
    announce_ = nullptr;
    announce();
}

void DialogWindow::AnnounceIfPending()
{
    if (announce_)
        QTimer::singleShot(0, this, [this] { Announce(); });
}

void DialogWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous() && !orphaned_)
        owner_.OnShow(true);
}

void DialogWindow::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous() && !orphaned_)
        owner_.OnShow(false);
}

void DialogWindow::accept()
{
    owner_.Dispatch(IDOK);
}
void DialogWindow::reject()
{
    owner_.Dispatch(IDCANCEL);
}
void DialogWindow::done(int r)
{
    owner_.EndDialog(r);
}

void DialogWindow::Finish(QEventLoop* loop)
{
    finishing_ = true;
    hide();
    finishing_ = false;
    if (loop != nullptr)
        loop->exit();
}

void DialogWindow::StartTimer(int timerId, int periodMs)
{
    StopTimer(timerId);
    TimerState& t = timers_[timerId];
    t.periodMs = periodMs < 1 ? 1 : periodMs;
    t.qtId = startTimer(t.periodMs);
    t.due = false;
}

void DialogWindow::StopTimer(int timerId)
{
    const auto it = timers_.find(timerId);
    if (it == timers_.end())
        return;
    if (it->second.qtId != 0)
        killTimer(it->second.qtId);
    if (it->second.inFlight) {
        it->second.qtId = 0;  // the running handler's state goes when it returns
        it->second.due = false;
    } else {
        timers_.erase(it);
    }
}

void DialogWindow::StopAllTimers()
{
    for (auto& [id, t] : timers_) {
        if (t.qtId != 0)
            killTimer(t.qtId);
        t.qtId = 0;
        t.due = false;
    }
    for (auto it = timers_.begin(); it != timers_.end();) {
        it = it->second.inFlight ? std::next(it) : timers_.erase(it);
    }
}

// A timer that falls due marks its tick; the tick queue hands it out (ticks.cpp).
void DialogWindow::timerEvent(QTimerEvent* event)
{
    for (auto& [id, t] : timers_) {
        if (t.qtId == event->timerId()) {
            if (!t.due) {
                t.due = true;
                detail::TickDue(this, id, t.periodMs);
            }
            return;
        }
    }
    QDialog::timerEvent(event);
}

DialogWindow::TickState DialogWindow::Tick(int timerId) const
{
    const auto it = timers_.find(timerId);
    // A run that has been asked to end gets no more ticks, even while a loop above its own
    // still turns (a handler that ended it and went on, a box it opened): nothing more is
    // read or written for a screen the operator has closed.
    if (orphaned_ || owner_.ended_ || it == timers_.end() || it->second.qtId == 0 ||
        !it->second.due) {
        return TickState::Gone;
    }
    return it->second.inFlight ? TickState::Busy : TickState::Ready;
}

void DialogWindow::DeliverTimer(int timerId)
{
    auto it = timers_.find(timerId);
    if (Tick(timerId) != TickState::Ready)
        return;
    it->second.due = false;
    it->second.inFlight = true;
    QPointer<DialogWindow> self(this);
    owner_.OnTimer(timerId);
    detail::TickHandlerReturned();
    if (self.isNull())
        return;
    it = timers_.find(timerId);
    if (it == timers_.end())
        return;
    it->second.inFlight = false;
    if (it->second.qtId == 0)
        timers_.erase(it);
}

}  // namespace ui
