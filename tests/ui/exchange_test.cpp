// The integer data exchange: what a prompt accepts, what it refuses, and what a refusal does.
#include <climits>

#include "tests/ui/fixture.h"

namespace uitest {
namespace {

namespace t = ui::testing;

struct Case {
    const char* text;
    bool accepted;
    int32_t value;
};

TEST(ExchangeInt, ConversionTable)
{
    const Case cases[] = {
        {"0", true, 0},
        {"1234", true, 1234},
        {"  1234\t ", true, 1234},  // blanks and tabs around the number
        {"\t-17", true, -17},
        {"+5", true, 5},
        {"007", true, 7},
        {"00", true, 0},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", true, INT32_MAX},  // beyond 32 bits: the nearest limit
        {"-99999999999999999999", true, INT32_MIN},
        {"99999999999999999999999999999", true, INT32_MAX},
        {"", false, 0},  // nothing converts
        {"   ", false, 0},
        {"abc", false, 0},
        {"12ab", false, 0},  // letters behind the number
        {"12 3", false, 0},
        {"1.5", false, 0},
        {"-", false, 0},
        {"-0", false, 0},  // zero that does not begin with the digit 0
        {" 0", true, 0},
        // Only the first 31 characters are read: what follows them is never seen.
        {"1                              x", true, 1},
        {"1                             x", false, 0},
    };
    for (const Case& c : cases) {
        int32_t value = 99;
        EXPECT_EQ(ui::ParseInt32(c.text, value), c.accepted) << '"' << c.text << '"';
        EXPECT_EQ(value, c.accepted ? c.value : 99) << '"' << c.text << '"';
    }
}

// A prompt: the number goes into the field on opening and is taken back on OK.
class Prompt : public TestDialog {
public:
    Prompt() : TestDialog(kInnerTemplate) {}
    int32_t m_nPassword = 0;
    bool DoDataExchange(bool save) override { return ExchangeInt(kDigitsEdit, m_nPassword, save); }
};

TEST(ExchangeInt, ARefusalShowsTheMessageKeepsThePromptOpenAndFocusesTheField)
{
    t::MessageBoxRecorder boxes;
    Prompt prompt;
    std::string shown;
    int focusAfter = 0;
    t::ModalScript script;
    script.On(kInnerDialog, [&](ui::Dialog& d) {
        shown = d.GetDlgItemText(kDigitsEdit);
        t::PasteText(d, kDigitsEdit, "12ab");
        d.GotoDlgCtrl(ui::IDCANCEL);
        t::Click(d, ui::IDOK);
        EXPECT_TRUE(d.IsRunning());
        focusAfter = d.GetFocusId();
        t::PasteText(d, kDigitsEdit, " 99999999999 ");
        t::PressEnter(d);
    });
    EXPECT_EQ(prompt.DoModal(), ui::IDOK);
    EXPECT_EQ(shown, "0");
    EXPECT_EQ(focusAfter, kDigitsEdit);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"请键入一个整数。"});
    EXPECT_EQ(prompt.m_nPassword, INT32_MAX);
}

TEST(ExchangeInt, TheStringTableEntryIsTheRefusalTextWhenRegistered)
{
    t::MessageBoxRecorder boxes;
    ui::RegisterString(ui::kIntegerRefusalId, "Please enter an integer.");
    Prompt prompt;
    int32_t value = 5;
    prompt.SetDlgItemText(kDigitsEdit, "");
    EXPECT_FALSE(prompt.ExchangeInt(kDigitsEdit, value, true));
    EXPECT_EQ(value, 5);
    ui::RegisterString(ui::kIntegerRefusalId, ui::kIntegerRefusal);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Please enter an integer."});
}

}  // namespace
}  // namespace uitest
