// The password prompts, the delete confirmation and the About box on their own.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "app/aboutdlg.h"
#include "app/delconfirm.h"
#include "app/dlgfactorypassword.h"
#include "app/dlgpassword.h"
#include "res/aboutdlg.h"
#include "res/deletewarningdlg.h"
#include "res/passworddlg.h"
#include "res/strings.h"
#include "tests/support/uitesting.h"

namespace {

namespace ut = ui::testing;
using res::password_dlg::IDC_PASSWORD;

// A refused entry must bring up exactly this text and no second box, because CheckEntry compares
// the recorder's whole list with a one-element vector.
constexpr const char* kRefusal = "请键入一个整数。";

struct EntryCase {
    const char* name;
    std::string pasted;  // replaces the field's text as a paste does
    bool accepted;
    // Compared for accepted rows alone; in a refused row the 0 is a filler that CheckEntry does
    // not read.
    int32_t value;
};

// Blanks around a number are dropped, a minus sign and leading zeros are read, and a number
// outside the int32 range is clamped, not refused: 99999999999 is accepted as 2147483647. Letters,
// a blank between digits or no digits at all refuse the entry.
const EntryCase kEntries[] = {
    {"Digits", "1234", true, 1234},
    {"Zero", "0", true, 0},
    {"BlanksAround", "  \t42 \t ", true, 42},
    {"LeadingZeros", "007", true, 7},
    {"Negative", "-15", true, -15},
    {"AboveInt32", "99999999999", true, INT32_MAX},
    {"BelowInt32", "-99999999999", true, INT32_MIN},
    {"Empty", "", false, 0},
    {"OnlyBlanks", "   ", false, 0},
    {"LettersBehind", "12ab", false, 0},
    {"LettersOnly", "abc", false, 0},
    {"BlankInside", "12 34", false, 0},
};

// The suite carries two tests, so the 12 rows run once against each prompt, 24 runs in total.
class PromptEntry : public ::testing::TestWithParam<EntryCase> {};

// Each prompt: the field opens with "0", an accepted entry closes the prompt with IDOK and
// the number; a refused one shows the refusal, keeps the prompt open with the focus in the
// field, and a Cancel afterwards ends the run with IDCANCEL.
template <class Prompt>
void CheckEntry(const EntryCase& c, int templateId)
{
    ut::MessageBoxRecorder messages;
    ut::ModalScript script;
    std::string shownAtStart;
    bool stillOpen = false;
    int focus = 0;
    // Runs inside DoModal below, so it just records what it sees into the locals; the comparisons
    // follow once the prompt has returned.
    script.On(templateId, [&](ui::Dialog& d) {
        shownAtStart = d.GetDlgItemText(IDC_PASSWORD);
        // Pasted, not typed, because typing drops letters in this field: typed, "12ab" would
        // arrive as "12" and the refusal would go untested.
        ut::PasteText(d, IDC_PASSWORD, c.pasted);
        ut::Click(d, ui::IDOK);
        if (!messages.Texts().empty()) {  // refused
            // Read before the Cancel click, which ends the prompt. Without that click a refused
            // prompt would stay open and DoModal would not return.
            stillOpen = d.IsRunning() && d.IsWindowVisible();
            focus = d.GetFocusId();
            ut::Click(d, ui::IDCANCEL);
        }
    });
    Prompt prompt;
    const int result = prompt.DoModal();

    EXPECT_EQ(shownAtStart, "0");
    if (c.accepted) {
        EXPECT_EQ(result, ui::IDOK);
        EXPECT_EQ(prompt.m_nPassword, c.value);
        EXPECT_TRUE(messages.Texts().empty());
    } else {
        EXPECT_TRUE(stillOpen);
        EXPECT_EQ(focus, IDC_PASSWORD);
        EXPECT_EQ(result, ui::IDCANCEL);
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{kRefusal});
    }
    EXPECT_TRUE(script.Problems().empty());
}

TEST_P(PromptEntry, Password)
{
    CheckEntry<CPasswordDlg>(GetParam(), res::IDD_PASSWORD);
}

TEST_P(PromptEntry, FactoryPassword)
{
    CheckEntry<CFactoryPasswordDlg>(GetParam(), res::IDD_FACTORY_PASSWORD);
}

INSTANTIATE_TEST_SUITE_P(Entries, PromptEntry, ::testing::ValuesIn(kEntries),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(Prompt, OkAtOnceGivesZero)
{
    ut::ModalScript script;
    script.ClickOn(res::IDD_PASSWORD, ui::IDOK);
    CPasswordDlg prompt;
    prompt.m_nPassword = 77;  // the field shows what the member holds when it opens
    EXPECT_EQ(prompt.DoModal(), ui::IDOK);
    // 77 instead of 0 proves the round trip from member to field and back; with 0, a prompt that
    // reset the number would pass too.
    EXPECT_EQ(prompt.m_nPassword, 77);
}

TEST(Prompt, TypedDigitsAndEnterAccept)
{
    ut::ModalScript script;
    script.TypeAndOk(res::IDD_PASSWORD, IDC_PASSWORD, "5678");
    CPasswordDlg prompt;
    EXPECT_EQ(prompt.DoModal(), ui::IDOK);
    EXPECT_EQ(prompt.m_nPassword, 5678);
}

TEST(Prompt, FieldIsMaskedDigitsOnly)
{
    ut::ModalScript script;
    std::string shown, text;
    script.On(res::IDD_PASSWORD, [&](ui::Dialog& d) {
        ut::TypeText(d, IDC_PASSWORD, "12x3");
        text = d.GetDlgItemText(IDC_PASSWORD);
        // The field's text and its displayed text are read apart: the first must hold the real
        // digits, the second must not show them.
        shown = ut::DisplayedText(d, IDC_PASSWORD);
        ut::PressEscape(d);
    });
    CPasswordDlg prompt;
    EXPECT_EQ(prompt.DoModal(), ui::IDCANCEL);
    // The x is dropped and the opening "0" is gone, so the typed text replaces the field's
    // content.
    EXPECT_EQ(text, "123");
    EXPECT_EQ(shown.find("123"), std::string::npos);
}

TEST(Prompt, CancelPathsEndWithCancel)
{
    using Action = void (*)(ui::Dialog&);
    const Action actions[] = {
        [](ui::Dialog& d) { ut::Click(d, ui::IDCANCEL); },
        [](ui::Dialog& d) { ut::PressEscape(d); },
        [](ui::Dialog& d) { ut::CloseBox(d); },
    };
    for (Action action : actions) {
        ut::ModalScript script;
        script.On(res::IDD_PASSWORD, action);
        CPasswordDlg prompt;
        EXPECT_EQ(prompt.DoModal(), ui::IDCANCEL);
    }
}

TEST(DeleteWarning, YesIsOneEverythingElseTwo)
{
    using Action = void (*)(ui::Dialog&);
    struct Case {
        Action action;
        int result;
    };
    // Enter counts as Yes; Escape and the close box count as No. DoModal reports IDOK or IDCANCEL,
    // not the ids of the two buttons.
    const Case cases[] = {
        {[](ui::Dialog& d) { ut::Click(d, res::delete_warning_dlg::IDC_YES); }, ui::IDOK},
        {[](ui::Dialog& d) { ut::PressEnter(d); }, ui::IDOK},
        {[](ui::Dialog& d) { ut::Click(d, res::delete_warning_dlg::IDC_NO); }, ui::IDCANCEL},
        {[](ui::Dialog& d) { ut::PressEscape(d); }, ui::IDCANCEL},
        {[](ui::Dialog& d) { ut::CloseBox(d); }, ui::IDCANCEL},
    };
    for (const Case& c : cases) {
        ut::ModalScript script;
        std::string title;
        script.On(res::IDD_DELETE_WARNING, [&](ui::Dialog& d) {
            // Taken before the action, since the action ends the dialog. If the handler did not
            // run, the title would stay empty and fail the comparison.
            title = d.GetWindowText();
            c.action(d);
        });
        CDeleteWarningDlg warning;
        EXPECT_EQ(warning.DoModal(), c.result);
        EXPECT_EQ(title, "Warning!");
    }
}

TEST(About, ShowsItsTitleAndClosesWithOk)
{
    ut::ModalScript script;
    std::string title;
    script.On(res::IDD_ABOUTBOX, [&](ui::Dialog& d) {
        title = d.GetWindowText();
        ut::Click(d, ui::IDOK);
    });
    CAboutDlg about;
    EXPECT_EQ(about.DoModal(), ui::IDOK);
    EXPECT_EQ(title, "About Velmaro PC HMI");
}

}  // namespace
