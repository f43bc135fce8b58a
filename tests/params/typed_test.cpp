// What the operator types reaches the controller exactly or not at all. Run on a real X
// display (Xvfb) with real key input (xdotool): each row types its text into its field,
// presses the button that writes it, and finds either the value on the wire or the message
// that names the field, with nothing written and the field focused, its text selected.
#include <QLineEdit>
#include <QProcess>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/access.h"
#include "params/dlgfactoryset.h"
#include "params/dlgset.h"
#include "res/edit_program.h"
#include "res/factory_settings.h"
#include "res/parameter_setting.h"
#include "screens/dlggedit.h"
#include "tests/params/common.h"
#include "tests/support/uitesting.h"

namespace paramtest {
namespace {

namespace ut = ui::testing;
namespace ps = res::parameter_setting;
namespace fs = res::factory_settings;
namespace ep = res::edit_program;

constexpr const char* kWhole16 = "whole numbers from 0 to 65535.";
constexpr const char* kWhole8 = "whole numbers from 0 to 255.";
// The limits are those of an int32 counting 0.01 mm: 2147483647 hundredths are 21474836.47 mm.
constexpr const char* kMm = "numbers from -21474836.48 to 21474836.47 with at most 2 decimals.";
constexpr const char* kHint = "Unacceptable character: you can only type a number here";

// The texts are plain pointers, so a message built as a std::string has to outlive the rows that
// point into it. Exactly one of `refusal` and `wire` is set in each row.
struct Row {
    int id;
    const char* typed;
    const char* held;     // what the field holds after the keys (refused keys left out)
    bool hint;            // a key was refused with the hint
    const char* refusal;  // the message, or nullptr when the value goes out
    const char* wire;  // parameter screens: the field's write; Edit Program: "lo hi" of its value
};

// Types `text` with real keys into the focused field of `d` (its text selected, so replaced);
// notes whether a refused key's hint showed meanwhile (the next key takes it away).
void TypeReally(ui::Dialog& d, int id, const std::string& text, bool* hinted)
{
    d.GotoDlgCtrl(id);
    QWidget* window = ut::WindowWidget(d);
    window->activateWindow();
    // Key events go to whichever window is active, so nothing may be typed before the activation
    // has taken effect.
    ASSERT_TRUE(ut::RunUntil([&] { return window->isActiveWindow(); }, 5000));
    QProcess xdo;
    // An empty text has no keys, so BackSpace deletes the selected content instead. The "--" ends
    // xdotool's options; without it a text such as "-20.5" or "--5" would be taken for one.
    const QStringList args =
        text.empty() ? QStringList{"key", "--delay", "30", "BackSpace"}
                     : QStringList{"type", "--delay", "30", "--", QString::fromStdString(text)};
    xdo.start("xdotool", args);
    // The event loop has to keep running while xdotool types, or the keys would not reach the
    // field until the end. The hint is noted on each pass, because the next accepted key removes
    // it again.
    ASSERT_TRUE(ut::RunUntil(
        [&] {
            *hinted = *hinted || ut::ShownHint() == kHint;
            return xdo.state() == QProcess::NotRunning;
        },
        10000));
}

class TypedValueTest : public ParamsTest {
protected:
    // Every row on one screen: typed, written with `button`, checked.
    void RunRows(ui::Dialog& dlg, int button, const std::vector<Row>& rows, bool editProgram,
                 const std::function<bool(ui::Dialog&)>& ready = {})
    {
        ut::ModalScript script;
        script.On(dlg.TemplateId(), [&](ui::Dialog& d) {
            // Some screens fill in after opening; typing starts only when the caller's condition
            // holds.
            if (ready) {
                ASSERT_TRUE(ut::RunUntil([&] { return ready(d); }));
            }
            // All rows share one open screen, so each begins with what the row before it left in
            // the controls.
            for (const Row& r : rows) {
                SCOPED_TRACE(std::string("typed \"") + r.typed + "\"");
                bool hinted = false;
                TypeReally(d, r.id, r.typed, &hinted);
                // xdotool can exit before the last keys have been handled, so this waits for the
                // text to arrive and goes on watching for the hint. A time-out is not checked
                // here; the ASSERT that follows reports it, with the text actually held.
                ut::RunUntil(
                    [&] {
                        hinted = hinted || ut::ShownHint() == kHint;
                        return d.GetDlgItemText(r.id) == r.held;
                    },
                    5000);
                ASSERT_EQ(d.GetDlgItemText(r.id), r.held);
                EXPECT_EQ(hinted || ut::ShownHint() == kHint, r.hint);
                // The script collects messages across rows, so only the difference to this count
                // belongs to the current one.
                const std::size_t boxes = script.MessageBoxes().size();
                ClearReceived();
                ut::Click(d, button);
                ut::RunFor(50);
                const std::vector<std::string> written = WrittenLines();
                if (r.refusal != nullptr) {
                    ASSERT_EQ(script.MessageBoxes().size(), boxes + 1);
                    EXPECT_EQ(script.MessageBoxes().back(), r.refusal);
                    // A single unacceptable field holds back the entire save, not just its own
                    // write.
                    EXPECT_TRUE(written.empty()) << written.front();
                    EXPECT_EQ(d.GetFocusId(), r.id);
                    auto* edit = static_cast<QLineEdit*>(ut::ControlWidget(d, r.id));
                    // The selection covers the whole text, so the next key the operator presses
                    // replaces it.
                    EXPECT_EQ(edit->selectedText().toStdString(), r.held);
                    d.SetDlgItemText(r.id, "0");  // so the rows after it can be written
                    continue;
                }
                EXPECT_EQ(script.MessageBoxes().size(), boxes);
                if (!editProgram) {
                    // The save sends the full set, so this field's write may stand anywhere in the
                    // list.
                    EXPECT_NE(std::find(written.begin(), written.end(), r.wire), written.end());
                    continue;
                }
                ASSERT_FALSE(written.empty());
                const int field = FieldOf(r.id);
                std::istringstream words(written.front().substr(written.front().find('=') + 1));
                // Splits the part after "=" at white space. The braces make this a variable
                // definition; with parentheses the same line could be parsed as a function
                // declaration.
                std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
                ASSERT_GE(w.size(), 24u) << written.front();
                // The 24 words are six fields of four words each, and the value takes the first
                // two of its field, low word first. Z is field 2, so its value is at words 8 and
                // 9.
                EXPECT_EQ(w[4 * field] + " " + w[4 * field + 1], r.wire) << written.front();
                EXPECT_EQ(written.front().rfind("W reg 258 = ", 0), 0u) << written.front();
            }
            ut::Click(d, ui::IDCANCEL);
        });
        dlg.DoModal();
        EXPECT_TRUE(script.Problems().empty()) << script.Problems().front();
    }

    // An id that is not in the list gives 0, the same as the first field, so Edit Program rows
    // must use ids from IDC_FIELD_VALUE.
    static int FieldOf(int id)
    {
        for (int i = 0; i < 6; ++i) {
            if (ep::IDC_FIELD_VALUE[i] == id)
                return i;
        }
        return 0;
    }
};

TEST_F(TypedValueTest, ParameterSettingTakesWhatItsItemsHold)
{
    const std::string pulses = std::string("Pulses/mm: X Axis takes ") + kWhole16;
    const std::string minus = std::string("Soft Limit- X Axis takes ") + kMm;
    const std::string plus = std::string("Soft Limit+ Z Axis takes ") + kMm;
    const std::string maxVel =
        "Max_Vel: X Axis takes whole numbers from -2147483648 to 2147483647.";
    const int pulsesX = ps::IDC_PULSES_PER_MM[0], maxX = ps::IDC_MAX_VEL[0];
    const int minusX = ps::IDC_SOFT_LIMIT_MINUS[0], plusZ = ps::IDC_SOFT_LIMIT_PLUS[2];
    // In whole-number fields the refused keys drop out and the rest stays: "-20.5" becomes -205,
    // "1e3" becomes 13. Negative values go out in two's complement: -205 has the low word 65536 -
    // 205 = 65331 and the high word 65535. The mm fields count hundredths, so -21474836.48 is the
    // smallest int32, "0 32768". More than two decimals, as in 1.005, are refused and not rounded.
    const std::vector<Row> rows = {
        {pulsesX, "99999999", "99999999", false, pulses.c_str(), nullptr},
        {pulsesX, "65536", "65536", false, pulses.c_str(), nullptr},
        {pulsesX, "65535", "65535", false, nullptr, "W reg 0 = 65535"},
        {minusX, "99999999", "99999999", false, minus.c_str(), nullptr},
        {plusZ, "1.005", "1.005", false, plus.c_str(), nullptr},
        {plusZ, "21474836.48", "21474836.48", false, plus.c_str(), nullptr},
        {plusZ, "-21474836.49", "-21474836.49", false, plus.c_str(), nullptr},
        {plusZ, "21474836.47", "21474836.47", false, nullptr, "W reg 94 = 65535 32767"},
        {plusZ, "-21474836.48", "-21474836.48", false, nullptr, "W reg 94 = 0 32768"},
        {maxX, "-20.5", "-205", true, nullptr, "W reg 36 = 65331 65535"},
        {maxX, "2147483648", "2147483648", false, maxVel.c_str(), nullptr},
        {maxX, "-2147483649", "-2147483649", false, maxVel.c_str(), nullptr},
        {maxX, "2147483647", "2147483647", false, nullptr, "W reg 36 = 65535 32767"},
        {maxX, "-2147483648", "-2147483648", false, nullptr, "W reg 36 = 0 32768"},
        {maxX, "--5", "-5", true, nullptr, "W reg 36 = 65531 65535"},
        {maxX, "+5", "5", true, nullptr, "W reg 36 = 5 0"},
        {maxX, " 12", "12", true, nullptr, "W reg 36 = 12 0"},
        {maxX, "1e3", "13", true, nullptr, "W reg 36 = 13 0"},
        {maxX, "", "", false, nullptr, "W reg 36 = 0 0"},
    };
    EnterParameterSetting();
    FillController();
    CParameterSettingDlg dlg;
    RunRows(dlg, ps::IDC_SAVE, rows, false);
}

TEST_F(TypedValueTest, FactorySettingsTakesWhatItsItemsHold)
{
    const std::string filter = std::string("I/O Filter Counts takes ") + kWhole8;
    // 256 is the first value a uint8 cannot hold. It is refused with a message, not cut down to 0,
    // and an empty field counts as 0.
    const std::vector<Row> rows = {
        {fs::IDC_IO_FILTER, "99999999", "99999999", false, filter.c_str(), nullptr},
        {fs::IDC_IO_FILTER, "256", "256", false, filter.c_str(), nullptr},
        {fs::IDC_IO_FILTER, "255", "255", false, nullptr, "W reg 246 = 255"},
        {fs::IDC_IO_FILTER, "", "", false, nullptr, "W reg 246 = 0"},
    };
    EnterFactorySettings();
    FillController();
    CFactorySettingsDlg dlg;
    RunRows(dlg, fs::IDC_SAVE, rows, false);
}

TEST_F(TypedValueTest, EditProgramTakesWhatItsFieldsHold)
{
    const int y = ep::IDC_FIELD_VALUE[1], z = ep::IDC_FIELD_VALUE[2];
    const std::string msgY = std::string("Parameters(0.01mm) Y takes ") + kMm;
    const std::string msgZ = std::string("Parameters(0.01mm) Z takes ") + kMm;
    // No key is refused on this screen, so the hint is false throughout and the text is judged
    // only on saving. A leading space or plus sign is accepted, but "1e3" is not read as a number.
    // -0.5 is -50 hundredths: 65536 - 50 = 65486, with a high word of 65535.
    const std::vector<Row> rows = {
        {y, "abc", "abc", false, msgY.c_str(), nullptr},
        {z, "99999999", "99999999", false, msgZ.c_str(), nullptr},
        {z, "21474836.48", "21474836.48", false, msgZ.c_str(), nullptr},
        {z, "1.005", "1.005", false, msgZ.c_str(), nullptr},
        {z, "1e3", "1e3", false, msgZ.c_str(), nullptr},
        {z, "--5", "--5", false, msgZ.c_str(), nullptr},
        {z, "21474836.47", "21474836.47", false, nullptr, "65535 32767"},
        {z, " 12", " 12", false, nullptr, "1200 0"},
        {z, "+5", "+5", false, nullptr, "500 0"},
        {z, "-0.5", "-0.5", false, nullptr, "65486 65535"},
        {z, "", "", false, nullptr, "0 0"},
    };
    // The rest of the test depends on this command being accepted, so a failure stops it here.
    ASSERT_EQ(CommandWithReply(52, 16, sim::kDefaultEditPassword), ACCESS_OK);
    // The letters the controller shows beside the fields: codes 1, 2, 3 are X, Y, Z.
    Controller().SetRegister(302, 1);
    Controller().SetRegister(303, 2);
    Controller().SetRegister(304, 3);
    CEditProgramDlg dlg;
    // The messages name a field by the letter beside it, so the rows wait until the third field
    // shows "Z". Typed earlier, a refusal could not yet be expected to say "Z takes".
    RunRows(dlg, ep::IDC_SAVE, rows, true,
            [](ui::Dialog& d) { return d.GetDlgItemText(ep::IDC_FIELD_LETTER[2]) == "Z"; });
}

}  // namespace
}  // namespace paramtest
