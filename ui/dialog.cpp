/*
 * Runs modal dialogs built from templates on top of Qt windows, each run in an event loop of its
 * own. DoModal puts the dialog on a shared list of running dialogs, fills its controls through
 * OnInitDialog, then waits in the loop until EndDialog stores a result and finishes the window.
 * Clicks come back through Dispatch, which prefers a bound handler and otherwise falls back to
 * OnOK or OnCancel. Control access goes by id to the window, and an id of the wrong kind is mostly
 * ignored. Presses and the start and end of runs are told to one action hook.
 */
#include "ui/dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <map>

#include "ui/editbox.h"
#include "ui/internal.h"
#include "ui/window.h"

namespace ui {

namespace {

// A function-local static is built at its first use, so a hook can be set even while other files'
// globals are still being initialized.
ActionHook& ActionHookStorage()
{
    static ActionHook hook;
    return hook;
}

std::string Caption(const DialogTemplate& tmpl)
{
    return tmpl.caption != nullptr && *tmpl.caption != '\0' ? tmpl.caption
                                                            : "dialog " + std::to_string(tmpl.id);
}

// Null for other results makes callers fall back to the number: a run ended with 7 is told as
// "left Password: 7".
const char* ResultName(int result)
{
    switch (result) {
    case IDOK:
        return "OK";
    case IDCANCEL:
        return "Cancel";
    default:
        return nullptr;
    }
}

}  // namespace

// Replaces the previous listener; an empty function switches the telling off, as TellAction tests
// it before the call.
void SetActionHook(ActionHook hook)
{
    ActionHookStorage() = std::move(hook);
}

namespace detail {

void TellAction(const std::string& text)
{
    if (ActionHookStorage())
        ActionHookStorage()(text);
}

}  // namespace detail

struct Dialog::Commands {
    std::map<int, std::function<void()>> handlers;
    unsigned runs = 0;  // counts modal runs, so a late start notice finds its own run
};

// The template is kept by reference and read again for later runs, so it must outlive the dialog.
Dialog::Dialog(const DialogTemplate& tmpl)
    : tmpl_(tmpl),
      window_(std::make_unique<DialogWindow>(*this, tmpl)),
      commands_(std::make_unique<Commands>())
{
}

Dialog::~Dialog()
{
    // Off the list first, so that no later run takes this dialog as its owner. The window is
    // orphaned here because commands_, declared last, is destroyed before window_.
    auto& running = detail::RunningDialogs();
    running.erase(std::remove(running.begin(), running.end(), this), running.end());
    if (window_) {
        window_->StopAllTimers();
        window_->Orphan();
    }
}

int Dialog::DoModal()
{
    if (running_)
        return IDCANCEL;  // one run at a time
    // Texts and states set on the controls between two runs are lost with the old window; whatever
    // must show in the next run belongs in OnInitDialog.
    if (ran_)
        window_ = std::make_unique<DialogWindow>(*this, tmpl_);  // a fresh window
    ran_ = true;
    ended_ = false;
    result_ = IDCANCEL;
    // Otherwise Qt could quit the application when the last visible window closes between two
    // runs.
    QApplication::setQuitOnLastWindowClosed(false);

    detail::LoseCapture();
    auto& running = detail::RunningDialogs();
    if (!running.empty() && !tmpl_.taskbar) {
        // Owned by the innermost running dialog: it stays above its owner.
        window_->setParent(running.back()->Window(), window_->windowFlags());
    }
    // Pushed only after the owner is chosen, or the dialog would find itself at the back of the
    // list.
    running.push_back(this);
    running_ = true;
    const unsigned run = ++commands_->runs;
    detail::TellAction("entered " + Caption(tmpl_));

    if (OnInitDialog())
        window_->FocusFirstControl();

    // OnInitDialog may already have called EndDialog; the window is then never shown and the loop
    // is skipped.
    if (!ended_) {
        QEventLoop loop;
        loop_ = &loop;
        window_->setWindowModality(Qt::ApplicationModal);
        window_->show();
        window_->activateWindow();
        // The start of the run is announced once the window is active (as the operator
        // sees it), or after a short while on a platform that activates nothing.
        window_->AnnounceWhenActive([this, run] {
            if (running_ && !ended_ && commands_->runs == run && detail::GetModalStartHook()) {
                detail::GetModalStartHook()(*this);
            }
        });
        // Handlers run while the window is being shown may end the dialog too. An exit asked of a
        // loop that has not started is lost, so exec would keep waiting.
        if (!ended_)
            loop.exec(QEventLoop::DialogExec);
        // The loop lives on this block's stack; a later EndDialog, say from OnDestroy, must not
        // find its address.
        loop_ = nullptr;
    }

    // The loop can also end without EndDialog, for instance when the application quits; result_ is
    // then still IDCANCEL.
    if (window_->isVisible())
        window_->Finish(nullptr);
    // Comes before StopAllTimers, so a timer started in OnDestroy is stopped as well.
    OnDestroy();
    window_->StopAllTimers();
    running_ = false;
    // A Qt parent deletes its children, but window_ owns this one, so the link to the owner is cut
    // after the run.
    window_->setParent(nullptr, window_->windowFlags());
    running.erase(std::remove(running.begin(), running.end(), this), running.end());
    if (!running.empty())
        running.back()->Window()->AnnounceIfPending();
    const char* result = ResultName(result_);
    detail::TellAction("left " + Caption(tmpl_) + ": " +
                       (result ? result : std::to_string(result_)));
    return result_;
}

// Does not stop the calling handler, whose remaining code still runs. Outside a run the result is
// stored only until DoModal resets it to IDCANCEL.
void Dialog::EndDialog(int result)
{
    result_ = result;
    ended_ = true;
    if (!running_)
        return;
    window_->Finish(static_cast<QEventLoop*>(loop_));
}

bool Dialog::IsRunning() const
{
    return running_;
}

bool Dialog::LetInputRun()
{
    if (!running_ || ended_)
        return false;
    detail::HoldTicks();
    detail::InputFromWindowSystem();
    detail::ReleaseTicks();
    // Checked again because a handler just run may have called EndDialog.
    return running_ && !ended_;
}

bool Dialog::OnInitDialog()
{
    UpdateData(false);
    return true;
}

void Dialog::OnOK()
{
    // A refused field keeps the dialog open.
    if (!UpdateData(true))
        return;
    EndDialog(IDOK);
}

void Dialog::OnCancel()
{
    EndDialog(IDCANCEL);
}
void Dialog::OnClose()
{
    OnCancel();
}
void Dialog::OnTimer(int) {}
void Dialog::OnDestroy() {}
bool Dialog::PreTranslateMessage(const Message&)
{
    return false;
}
void Dialog::OnCaptureLost(int) {}

void Dialog::ReleaseCapture()
{
    QWidget* held = detail::CaptureControl();
    if (held != nullptr && held->window() == window_.get())
        detail::LoseCapture();
}
void Dialog::OnActivate(bool) {}
void Dialog::OnShow(bool) {}
void Dialog::OnAbout() {}
void Dialog::OnMenuCommand(int) {}
bool Dialog::DoDataExchange(bool)
{
    return true;
}
bool Dialog::UpdateData(bool save)
{
    return DoDataExchange(save);
}

void Dialog::SetWindowText(const std::string& text)
{
    window_->setWindowTitle(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::string Dialog::GetWindowText() const
{
    return window_->windowTitle().toUtf8().toStdString();
}

void Dialog::SetIcon(const IconTemplate& icon)
{
    if (icon.xpm == nullptr)
        return;
    window_->setWindowIcon(QIcon(QPixmap(icon.xpm)));
}

void Dialog::ShowWindow(bool show)
{
    window_->setVisible(show);
}
bool Dialog::IsWindowVisible() const
{
    return window_->isVisible();
}

void Dialog::EnableAboutEntry(const std::string& text)
{
    window_->SetAboutText(text);
}

void Dialog::AddMenuEntry(int command, const std::string& text)
{
    window_->AddMenuEntry(command, text);
}

// A string literal picks this overload, as a pointer converts to bool before it converts to
// std::string; pass a std::string to give a text.
void Dialog::EnableAboutEntry(bool enable)
{
    if (!enable) {
        window_->SetAboutText({});
        return;
    }
    const std::string text = LoadString(kAboutEntryId);
    window_->SetAboutText(text.empty() ? std::string("About...") : text);
}

void Dialog::SetDlgItemText(int id, const std::string& text)
{
    window_->SetText(id, text);
}
std::string Dialog::GetDlgItemText(int id) const
{
    return window_->Text(id);
}

void Dialog::CheckDlgButton(int id, int check)
{
    if (auto* b = qobject_cast<QAbstractButton*>(window_->Control(id))) {
        if (b->isCheckable())
            b->setChecked(check != 0);
    }
}

int Dialog::IsDlgButtonChecked(int id) const
{
    auto* b = qobject_cast<QAbstractButton*>(window_->Control(id));
    return (b != nullptr && b->isCheckable() && b->isChecked()) ? 1 : 0;
}

void Dialog::EnableDlgItem(int id, bool enable)
{
    if (QWidget* w = window_->Control(id))
        w->setEnabled(enable);
}

void Dialog::ShowDlgItem(int id, bool show)
{
    if (QWidget* w = window_->Control(id))
        w->setVisible(show);
}

void Dialog::SetDlgItemIcon(int id, const IconTemplate* icon)
{
    auto* l = qobject_cast<QLabel*>(window_->Control(id));
    if (l == nullptr)
        return;
    if (icon == nullptr || icon->xpm == nullptr) {
        l->setPixmap(QPixmap());
        return;
    }
    l->setPixmap(QPixmap(icon->xpm));
}

void Dialog::GotoDlgCtrl(int id)
{
    QWidget* w = window_->Control(id);
    if (w == nullptr)
        return;
    window_->Focus(w);
}

int Dialog::GetFocusId() const
{
    // Qt remembers a window's focus widget while the window is inactive, so the id is still
    // answered during a nested run.
    QWidget* f = window_->focusWidget();
    if (f == nullptr)
        return kNoId;
    const int id = window_->ControlId(f);
    return id == DialogWindow::kNotAControl ? kNoId : id;
}

bool Dialog::HasControl(int id) const
{
    return window_->Control(id) != nullptr;
}

void Dialog::SetNumberForm(int id, NumberForm form)
{
    if (auto* e = dynamic_cast<EditBox*>(window_->Control(id)))
        e->SetNumberForm(form);
}

void Dialog::SetTimer(int timerId, int periodMs)
{
    window_->StartTimer(timerId, periodMs);
}
void Dialog::KillTimer(int timerId)
{
    window_->StopTimer(timerId);
}

// On refusal value keeps its old content: "12x" shows the message and returns false. The focus is
// set after the message box has closed.
bool Dialog::ExchangeInt(int id, int32_t& value, bool save)
{
    if (!save) {
        SetDlgItemText(id, std::to_string(value));
        return true;
    }
    int32_t parsed = 0;
    if (!ParseInt32(GetDlgItemText(id), parsed)) {
        const std::string table = LoadString(kIntegerRefusalId);
        MessageBox(table.empty() ? std::string(kIntegerRefusal) : table);
        GotoDlgCtrl(id);
        return false;
    }
    value = parsed;
    return true;
}

int Dialog::MessageBox(const std::string& text)
{
    return detail::ShowMessageBox(window_.get(), text);
}

int Dialog::MessageBox(const std::string& text, const std::string& informative)
{
    return detail::ShowMessageBox(window_.get(), text, informative);
}

// A second binding of an id replaces the first. The handler must be callable, since Dispatch calls
// it untested.
void Dialog::BindCommand(int id, std::function<void()> handler)
{
    commands_->handlers[id] = std::move(handler);
}

void Dialog::Dispatch(int id)
{
    std::string control = HasControl(id) ? GetDlgItemText(id) : std::string();
    if (control.empty())
        control = ResultName(id) ? ResultName(id) : "control " + std::to_string(id);
    // Told before the handler runs, so that in the trace the press precedes the dialog it opens. A
    // control without text appears as "control 1005", or as "OK" for IDOK.
    detail::TellAction("pressed \"" + control + "\" in " + Caption(tmpl_));
    const auto it = commands_->handlers.find(id);
    if (it != commands_->handlers.end()) {
        const auto handler = it->second;  // a handler may rebind its own entry
        handler();
        return;
    }
    // Reached only when nothing is bound: a handler bound to IDOK replaces OnOK and its data
    // exchange. Other unbound ids do nothing.
    if (id == IDOK) {
        OnOK();
    } else if (id == IDCANCEL) {
        OnCancel();
    }
}

}  // namespace ui
