// The application's name, the string table, the icon table, message boxes and the integer
// conversion of the data exchange.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>

#include "ui/dialog.h"
#include "ui/internal.h"
#include "ui/window.h"

namespace ui {

const char* const kIntegerRefusal = "请键入一个整数。";
const char* const kDigitsOnlyHint = "Unacceptable character: you can only type a number here";

namespace {

constexpr std::size_t kExchangeTextMax = 31;  // the exchange reads at most this many characters

// This and the tables below are built on first use, so a static initialiser in another source file
// can register entries whatever the initialisation order.
std::string& AppNameStorage()
{
    static std::string name;
    return name;
}

std::map<int, std::string>& StringTable()
{
    static std::map<int, std::string> table;
    return table;
}

std::map<int, const IconTemplate*>& IconTable()
{
    static std::map<int, const IconTemplate*> table;
    return table;
}

detail::MessageBoxHook& MessageBoxHookStorage()
{
    static detail::MessageBoxHook hook;
    return hook;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

void SetAppName(const std::string& name)
{
    AppNameStorage() = name;
}
const std::string& AppName()
{
    return AppNameStorage();
}

void RegisterString(int id, const char* text)
{
    // A null text is stored as empty, and a repeated id replaces the earlier text.
    StringTable()[id] = text ? text : "";
}

std::string LoadString(int id)
{
    const auto it = StringTable().find(id);
    // An unknown id reads the same as one registered with an empty text.
    return it == StringTable().end() ? std::string() : it->second;
}

void RegisterIcon(const IconTemplate& icon)
{
    // Only the address is kept, so the icon must outlive its use through FindIcon; never pass a
    // temporary.
    IconTable()[icon.id] = &icon;
}

const IconTemplate* FindIcon(int id)
{
    const auto it = IconTable().find(id);
    return it == IconTable().end() ? nullptr : it->second;
}

// Reads a decimal integer with blanks allowed around it. On false, value is untouched; a number
// out of range is not refused but set to the nearest limit.
bool ParseInt32(std::string_view text, int32_t& value)
{
    // The copy gives strtoll its terminating zero. Whatever lies past the limit is dropped unseen,
    // even characters that would have been refused.
    const std::string s(text.substr(0, kExchangeTextMax));
    std::size_t start = 0;
    while (start < s.size() && IsBlank(s[start]))
        ++start;
    const char* begin = s.c_str() + start;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(begin, &end, 10);  // out of range gives the nearest limit
    if (end == begin)
        return false;  // nothing converts
    const char* rest = end;
    // The terminating zero is not a blank, so this stops at the end of the text: "12 " passes, "12
    // x" does not.
    while (IsBlank(*rest))
        ++rest;
    if (*rest != '\0')
        return false;  // other characters follow the number
    // A zero must start with the digit itself: "0" and "000" pass, "-0" and "+0" are refused.
    if (v == 0 && *begin != '0')
        return false;
    // "3000000000" fits in long long and becomes 2147483647 here; narrowing it without the clamp
    // would give a different number.
    if (v > INT32_MAX)
        v = INT32_MAX;
    if (v < INT32_MIN)
        v = INT32_MIN;
    value = static_cast<int32_t>(v);
    return true;
}

int AppMessageBox(const std::string& text)
{
    return detail::ShowMessageBox(nullptr, text);
}

void AppNotice(const std::string& text)
{
    // Told at once, before the box exists, so a listener hears of notices in the order they were
    // raised.
    detail::TellAction("notice \"" + text + "\"");
    // Shown once the event loop runs, owned by the dialog running then: a window of its own
    // would be blocked by that dialog's modality and could not be closed.
    QTimer::singleShot(0, [text] {
        QWidget* owner =
            detail::RunningDialogs().empty() ? nullptr : detail::RunningDialogs().back()->Window();
        // On the heap because show() returns at once and the box must outlast this lambda; closing
        // it frees it.
        auto* box =
            new QMessageBox(QMessageBox::Warning, QString::fromStdString(AppName()),
                            QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                            QMessageBox::Ok, owner);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
    });
}

namespace detail {

void SetMessageBoxHook(MessageBoxHook hook)
{
    MessageBoxHookStorage() = std::move(hook);
}
const MessageBoxHook& GetMessageBoxHook()
{
    return MessageBoxHookStorage();
}

namespace {
std::string& InformativeStorage()
{
    static std::string informative;
    return informative;
}
}  // namespace

const std::string& MessageBoxInformativeText()
{
    // The reference is to shared storage that is cleared once the hook returns, so a hook that
    // wants the text later must copy it.
    return InformativeStorage();
}

int ShowMessageBox(QWidget* owner, const std::string& text, const std::string& informative)
{
    LoseCapture();
    const QString info =
        QString::fromUtf8(informative.data(), static_cast<qsizetype>(informative.size()));
    // Comes before the hook is tried, so the action is told whether a hook or the window answers.
    TellAction("message \"" + text + "\"");
    if (MessageBoxHookStorage()) {
        const MessageBoxHook hook = MessageBoxHookStorage();  // it may replace itself
        InformativeStorage() = informative;
        const int result = hook(AppName(), text);
        InformativeStorage().clear();
        return result;
    }
    // An owner given by the caller wins; otherwise the innermost running dialog becomes the
    // parent.
    if (owner == nullptr && !RunningDialogs().empty())
        owner = RunningDialogs().back()->Window();
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(AppName()),
                    QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                    QMessageBox::Ok, owner);
    if (!info.isEmpty())
        box.setInformativeText(info);
    box.exec();
    // OK is the only button, so however the box is closed the result is the same.
    return IDOK;
}

}  // namespace detail

}  // namespace ui
