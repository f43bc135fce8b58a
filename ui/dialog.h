// Our dialog framework. Screens and the application talk to this header, never to Qt.
//
// A Dialog is built from a DialogTemplate, runs modally (runs nest: main window, screen,
// prompt), binds control ids to handlers in its command table, receives window timers
// (delivered while nested modal runs are under way) and sees every left-button message on
// a control before it is dispatched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ui/template.h"

namespace ui {

class DialogWindow;  // the Qt side, private to ui/

// What a digits-only edit takes from the keyboard besides the digits, so that it takes back
// every character of the number it shows.
enum class NumberForm : uint8_t {
    Unsigned,  // digits only (every digits-only edit starts so)
    Signed,    // and a leading minus
    Decimal,   // and a leading minus and one decimal point
};

// A left-button message on a control, as PreTranslateMessage sees it. MouseLeave: the
// pointer has left the control that holds the capture, the button still down; the control
// is drawn released (it is drawn pressed again if the pointer comes back, unless the
// capture has been released meanwhile).
enum class MouseMessage : uint8_t { LButtonDown, LButtonUp, LButtonDblClk, MouseLeave };

struct Message {
    MouseMessage kind;
    int controlId;  // the control under the message; with capture, the capturing control
};

class Dialog {
public:
    explicit Dialog(const DialogTemplate& tmpl);
    virtual ~Dialog();
    Dialog(const Dialog&) = delete;
    Dialog& operator=(const Dialog&) = delete;

    // Runs the dialog modally; returns the value given to EndDialog (IDOK, IDCANCEL, ...).
    int DoModal();
    void EndDialog(int result);
    bool IsRunning() const;

    // Life cycle, overridden by the screens.
    // After the controls exist, before the window shows. Default: UpdateData(false) and
    // true, which puts the focus on the first control that takes it; return false when
    // the handler has set the focus itself.
    virtual bool OnInitDialog();
    virtual void OnOK();      // button IDOK: UpdateData(true), then EndDialog(IDOK)
    virtual void OnCancel();  // Esc, close box, button IDCANCEL: EndDialog(IDCANCEL)
    virtual void OnClose();   // the close box; default: OnCancel()
    virtual void OnTimer(int timerId);
    virtual void OnDestroy();  // the window is going away (still has its controls)
    // Every left-button message on a control; true means handled, not dispatched.
    virtual bool PreTranslateMessage(const Message& msg);
    // The control that held the mouse capture lost it without a button-up.
    virtual void OnCaptureLost(int controlId);
    // Ends the press of the control that holds the capture: it is drawn released, the pointer
    // coming back over it with the button still down does not press it again, and
    // OnCaptureLost reports the end. Nothing happens when no control of this dialog has it.
    void ReleaseCapture();
    virtual void OnActivate(bool active);     // window activated or deactivated
    virtual void OnShow(bool shown);          // window shown or hidden
    virtual void OnAbout();                   // the About entry of the window menu, F1
    virtual void OnMenuCommand(int command);  // an entry added with AddMenuEntry
    // Data exchange between members and controls: save = true reads the controls (on OK),
    // false fills them (before the window shows). Default: nothing to exchange.
    virtual bool DoDataExchange(bool save);
    // Runs DoDataExchange; false when a field was refused (the message has been shown).
    bool UpdateData(bool save = true);

    // Window.
    void SetWindowText(const std::string& text);
    std::string GetWindowText() const;
    void SetIcon(const IconTemplate& icon);
    void ShowWindow(bool show);
    bool IsWindowVisible() const;
    // Adds the About entry to the window's context menu and binds F1; both call OnAbout().
    void EnableAboutEntry(const std::string& text);
    // As above with string-table entry 101 as the text ("About..." when it is missing);
    // false takes the entry away again.
    void EnableAboutEntry(bool enable);
    // Adds an entry to the window's context menu, below the About entry and a separator;
    // picking it calls OnMenuCommand(command).
    void AddMenuEntry(int command, const std::string& text);

    // Controls by id.
    void SetDlgItemText(int id, const std::string& text);
    std::string GetDlgItemText(int id) const;
    void CheckDlgButton(int id, int check);  // 1 checked, 0 clear
    int IsDlgButtonChecked(int id) const;
    void EnableDlgItem(int id, bool enable);
    void ShowDlgItem(int id, bool show);
    void SetDlgItemIcon(int id, const IconTemplate* icon);  // Picture; null shows nothing
    void GotoDlgCtrl(int id);                               // focus a control
    int GetFocusId() const;
    bool HasControl(int id) const;
    // A digits-only edit's number form; other controls are left as they are.
    void SetNumberForm(int id, NumberForm form);

    // Window timers: ticks have the lowest priority (after input and painting) and ticks of one
    // timer that fall due while the program is busy merge into one; SetTimer on a running id
    // restarts it.
    void SetTimer(int timerId, int periodMs);
    void KillTimer(int timerId);
    // For a handler that runs several transactions in a row: runs the input that came
    // meanwhile (keys, clicks, their handlers), so that it waits for the transaction under
    // way only, not for the rest of the handler; no window timer tick goes out in it. False
    // when the dialog's run has ended meanwhile: the handler stops there.
    bool LetInputRun();

    // Integer data exchange (DDX for a 32-bit int). Save: parse the control's text (blanks
    // around the number allowed, clamped to the 32-bit limits); on refusal shows the
    // framework's message, puts the focus back on the control and returns false.
    bool ExchangeInt(int id, int32_t& value, bool save);

    // Message box: OK button, no icon, the application's name as caption. Returns IDOK.
    int MessageBox(const std::string& text);
    // The same, with `informative` shown below the text in smaller print (the reason of a
    // failure); an empty one shows nothing more.
    int MessageBox(const std::string& text, const std::string& informative);

    const DialogTemplate& Template() const { return tmpl_; }
    int TemplateId() const { return tmpl_.id; }
    int Result() const { return result_; }  // the value given to EndDialog

    // Test access to the real window (ui/ and tests only).
    DialogWindow* Window() const { return window_.get(); }

protected:
    // The command table: a click on control `id` (or Enter on the default button) calls
    // the handler. IDOK and IDCANCEL are bound to OnOK and OnCancel unless bound here.
    template <class D>
    void OnCommand(int id, void (D::*handler)())
    {
        BindCommand(id, [this, handler] { (static_cast<D*>(this)->*handler)(); });
    }
    void BindCommand(int id, std::function<void()> handler);

private:
    friend class DialogWindow;
    void Dispatch(int id);

    const DialogTemplate& tmpl_;
    std::unique_ptr<DialogWindow> window_;
    int result_ = IDCANCEL;
    bool running_ = false;
    bool ended_ = false;
    bool ran_ = false;
    void* loop_ = nullptr;  // the QEventLoop of the current run
    struct Commands;
    std::unique_ptr<Commands> commands_;
};

// The application's name: the caption of every message box. Set once at start-up.
void SetAppName(const std::string& name);
const std::string& AppName();

// A message box with no owning dialog (start-up failures).
int AppMessageBox(const std::string& text);
// A notice that waits for no one: shown beside the windows, closed by the operator.
void AppNotice(const std::string& text);

// What the operator does, told to one listener (the application's traffic trace): a button
// pressed ("pressed \"Connect\" in Velmaro PC HMI"), a dialog run started and ended with
// its result ("entered Password", "left Password: OK"), a message shown. Texts typed into
// edits are never told. No listener: nothing is done.
using ActionHook = std::function<void(const std::string& text)>;
void SetActionHook(ActionHook hook);

// The string table: entries registered by res/, looked up by number ("" when missing).
void RegisterString(int id, const char* text);
std::string LoadString(int id);

// Icons drawn by us, registered by res/, looked up by number (null when missing).
void RegisterIcon(const IconTemplate& icon);
const IconTemplate* FindIcon(int id);

// The refusal text of the integer exchange, and its string-table entry (which wins when
// registered).
extern const char* const kIntegerRefusal;
// The hint a digits-only edit shows beside itself when it refuses a key.
extern const char* const kDigitsOnlyHint;
constexpr int kIntegerRefusalId = 61712;
constexpr int kAboutEntryId = 101;

// The integer exchange's conversion: at most the first 31 characters; blanks and tabs
// before and after the number; a signed decimal number, clamped to the 32-bit limits.
// Refused (false) when nothing converts, when other characters follow, or when the value
// is 0 and the number does not begin with the digit 0.
bool ParseInt32(std::string_view text, int32_t& value);

}  // namespace ui
