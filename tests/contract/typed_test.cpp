// What the operator types is what the controller gets: one table of (screen, control, keys
// typed into the cleared field) -> text the field holds -> value on the wire, over every kind
// of numeric edit of the five screens that have them: hundredths (a minus and one decimal
// point taken), signed 32-bit integers (a minus taken), unsigned fields and passwords (digits
// only, anything else refused with the hint), and the edits that take any text.
//
// And the refusal hint stands beside its field, inside the dialog, over no other field.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <string>
#include <vector>

#include "link/access.h"
#include "params/dlgfactoryset.h"
#include "params/dlgset.h"
#include "screens/dlggedit.h"
#include "screens/dlggfileset.h"
#include "screens/dlgmanual.h"
#include "tests/support/controller.h"
#include "tests/support/uitesting.h"
#include "ui/template.h"

namespace {

namespace ut = ui::testing;

enum class Screen { ParameterSetting, FactorySettings, FileSetting, EditProgram, Manual };
enum class Width { I32, U16 };

struct Row {
    Screen screen;
    int control;
    const char* typed;  // keys typed, one by one, into the field with its text selected
    const char* shown;  // what the field holds then
    int button;         // the button that sends it
    int address;        // the register it arrives in (the lower one of a 32-bit pair)
    Width width;
    int32_t value;
};

constexpr auto P = Screen::ParameterSetting;
constexpr auto F = Screen::FactorySettings;
constexpr auto G = Screen::FileSetting;
constexpr auto E = Screen::EditProgram;
constexpr auto M = Screen::Manual;
constexpr auto I32 = Width::I32;
constexpr auto U16 = Width::U16;

const Row kRows[] = {
    // Parameter Setting (129), "Save" (4). Hundredths, 32-bit.
    {P, 1066, "2.5", "2.5", 4, 86, I32, 250},          // Soft Limit+ X
    {P, 1070, "-10.00", "-10.00", 4, 88, I32, -1000},  // Soft Limit- X
    {P, 1041, "0.29", "0.29", 4, 78, I32, 29},         // Zero X
    {P, 1057, "12.5", "12.5", 4, 125, I32, 1250},      // Step Z
    {P, 1061, "-.07", "-.07", 4, 242, I32, -7},        // Arc Radius
    {P, 1072, "1-2.3.4", "12.34", 4, 96, I32, 1234},   // Soft Limit- Z: misplaced keys refused
    // Hundredths, 16-bit: the minus is taken, the register keeps the low 16 bits.
    {P, 1053, "12.5", "12.5", 4, 208, U16, 1250},  // M08 Delay
    {P, 1063, "1.5", "1.5", 4, 244, I32, 150},     // Drawing Height
    // Signed 32-bit integers.
    {P, 1011, "-5", "-5", 4, 28, I32, -5},        // Init_Vel X
    {P, 1036, "1200", "1200", 4, 68, I32, 1200},  // Interpolation Max_Vel
    {P, 1013, "2.5", "25", 4, 12, I32, 25},       // Accel X: the point refused
    {P, 1032, "3-", "3", 4, 26, I32, 3},          // Decel U: a minus only in front
    // Unsigned 16-bit and passwords: digits only.
    {P, 1015, "-8", "8", 4, 0, U16, 8},             // Pulses/mm X
    {P, 1047, "1.5", "15", 4, 115, U16, 15},        // M07 Delay
    {P, 1054, "7", "7", 4, 130, U16, 7},            // Default Program No.
    {P, 1060, "-50", "50", 4, 129, U16, 50},        // Teaching high speed
    {P, 1045, "-1234", "1234", 4, 150, I32, 1234},  // Parameter Password (kept as it is)

    // Factory Settings (137), "Save" (5).
    {F, 1090, "0.75", "0.75", 5, 213, I32, 75},     // Corner Velocity Rate
    {F, 1089, "-3", "-3", 5, 76, I32, -3},          // Interpolation Velocity Range
    {F, 1073, "-40", "-40", 5, 60, I32, -40},       // Velocity Range X
    {F, 1011, "-1.5", "-15", 5, 176, I32, -15},     // Init_Vol X
    {F, 1140, "255", "255", 5, 246, U16, 255},      // I/O Filter Counts: 8 bits
    {F, 1069, "-2", "2", 5, 107, U16, 2},           // Pulse Mode X
    {F, 1075, "1.5", "15", 5, 102, U16, 15},        // Home Mode X
    {F, 1015, "400", "400", 5, 164, U16, 400},      // Pulses/mm X
    {F, 1091, "-5678", "5678", 5, 148, I32, 5678},  // Factory Password (kept as it is)

    // G-code File Setting (139), "Save" (1076).
    {G, 1077, "-0.29", "-0.29", 1076, 702, I32, -29},   // origin Y
    {G, 1078, "2.5", "2.5", 1076, 704, I32, 250},       // origin Z
    {G, 1079, "-.5", "-.5", 1076, 706, I32, -50},       // origin U
    {G, 1066, "-1.25", "-1.25", 1076, 700, I32, -125},  // origin X: any text
    {G, 1080, "-3", "3", 1076, 372, U16, 3},            // Rows
    {G, 1081, "2.5", "25", 1076, 373, U16, 25},         // Columns
    {G, 1082, "12.34", "12.34", 1076, 389, I32, 1234},  // Row Offect: any text

    // Edit Program (136), "Save" (1076) and "Jump to" (7).
    {E, 1109, "-7", "-7", 1076, 250, I32, -7},         // N number
    {E, 1090, "-0.29", "-0.29", 1076, 258, I32, -29},  // value of field 0: any text
    {E, 1085, "-4", "4", 7, 368, I32, 4},              // line to jump to: digits only

    // Manual Process (133), "Position" (2075): the targets take any text.
    {M, 1066, "-12.5", "-12.5", 2075, 400, I32, -1250},
    {M, 1077, "0.29", "0.29", 2075, 402, I32, 29},
};

// The command coil each button ends with: once it is on the wire, so is everything before it.
int LastCoilOf(Screen screen, int button)
{
    switch (screen) {
    case Screen::ParameterSetting:
        return 35;
    case Screen::FactorySettings:
        return 32;
    case Screen::FileSetting:
        return 332;
    case Screen::EditProgram:
        return button == 7 ? 17 : 22;
    case Screen::Manual:
        return 13;
    }
    return -1;
}

class TypedValues : public testsupport::ControllerTest {
protected:
    void SetUp() override
    {
        ControllerTest::SetUp();
        ASSERT_EQ(InitControllerLink(), 0);
        ASSERT_EQ(OpenControllerLink(1), 0);
    }
    void TearDown() override
    {
        CloseControllerLink();
        ControllerTest::TearDown();
    }

    // The main window's gates, in the controller's own numbers.
    void Enter(Screen screen)
    {
        ASSERT_EQ(WriteRegister(249, 1), 0);  // program 1, a sample of the simulator
        switch (screen) {
        case Screen::ParameterSetting:
            ASSERT_EQ(CommandWithReply(54, 18, 1234), 0);
            break;
        case Screen::FactorySettings:
            ASSERT_EQ(CommandWithReply(54, 18, 1234), 0);
            ASSERT_EQ(CommandWithReply(56, 24, 5678), 0);
            break;
        case Screen::FileSetting:
            ASSERT_EQ(CommandWithReply(333, 13, 1111), 0);
            break;
        case Screen::EditProgram:
            ASSERT_EQ(CommandWithReply(52, 16, 1111), 0);
            break;
        case Screen::Manual:
            ASSERT_EQ(CommandWithReply(51, 15, 0), 0);
            break;
        }
        ClearReceived();
    }
    void Leave() { ASSERT_EQ(CommandWithReply(55, 10, 0), 0); }

    // The value the last write covering `address` put there.
    bool WrittenValue(int address, Width width, int32_t* value) const
    {
        bool found = false;
        for (const sim::Request& r : Received()) {
            if (r.function != 6 && r.function != 16)
                continue;
            const int count = width == Width::I32 ? 2 : 1;
            if (address < r.address || address + count > r.address + r.quantity)
                continue;
            const std::size_t k = static_cast<std::size_t>(address - r.address);
            uint32_t v = r.values[k];
            if (width == Width::I32)
                v |= static_cast<uint32_t>(r.values[k + 1]) << 16;
            *value = static_cast<int32_t>(v);
            found = true;
        }
        return found;
    }

    void RunScreen(Screen screen, ui::Dialog& dlg)
    {
        Enter(screen);
        ut::ModalScript script;
        script.On(dlg.TemplateId(), [&](ui::Dialog& d) {
            std::vector<int> buttons;
            for (const Row& row : kRows) {
                if (row.screen != screen)
                    continue;
                ut::TypeText(d, row.control, row.typed);
                EXPECT_EQ(d.GetDlgItemText(row.control), row.shown)
                    << row.control << " " << row.typed;
                if (std::find(buttons.begin(), buttons.end(), row.button) == buttons.end()) {
                    buttons.push_back(row.button);
                }
            }
            for (const int button : buttons) {
                ut::Click(d, button);
                const int coil = LastCoilOf(screen, button);
                EXPECT_TRUE(WaitForRequest([&](const sim::Request& r) {
                    return r.function == 5 && r.address == coil;
                })) << "coil "
                    << coil;
            }
            d.EndDialog(ui::IDCANCEL);
        });
        dlg.DoModal();
        EXPECT_TRUE(script.Problems().empty());
        for (const Row& row : kRows) {
            if (row.screen != screen)
                continue;
            int32_t value = 0;
            EXPECT_TRUE(WrittenValue(row.address, row.width, &value)) << "register " << row.address;
            EXPECT_EQ(value, row.value) << "control " << row.control << " typed " << row.typed;
        }
        Leave();
    }
};

TEST_F(TypedValues, EveryNumericEditSendsWhatItShows)
{
    {
        SCOPED_TRACE("Parameter Setting");
        CParameterSettingDlg dlg;
        RunScreen(Screen::ParameterSetting, dlg);
    }
    {
        SCOPED_TRACE("Factory Settings");
        CFactorySettingsDlg dlg;
        RunScreen(Screen::FactorySettings, dlg);
    }
    {
        SCOPED_TRACE("G-code File Setting");
        CGcodeFileSettingDlg dlg;
        RunScreen(Screen::FileSetting, dlg);
    }
    {
        SCOPED_TRACE("Edit Program");
        CEditProgramDlg dlg;
        RunScreen(Screen::EditProgram, dlg);
    }
    {
        SCOPED_TRACE("Manual Process");
        CManualProcessDlg dlg;
        RunScreen(Screen::Manual, dlg);
    }
}

// A refused key on any digits-only edit of the two parameter screens shows the hint inside
// the dialog, beside the field, over no edit, button or check box and not over the field.
TEST_F(TypedValues, TheRefusalHintCoversNoOtherField)
{
    auto check = [&](Screen screen, ui::Dialog& dlg) {
        Enter(screen);
        ut::ModalScript script;
        script.On(dlg.TemplateId(), [&](ui::Dialog& d) {
            int edits = 0;
            for (const ui::ControlTemplate& c : d.Template().controls) {
                if (c.kind != ui::ControlKind::Edit || (c.style & ui::Style::Digits) == 0)
                    continue;
                ++edits;
                ut::TypeText(d, c.id, "x");
                ASSERT_EQ(ut::ShownHint(),
                          "Unacceptable character: you can only type a number here")
                    << c.id;
                QWidget* field = ut::ControlWidget(d, c.id);
                QWidget* area = field->parentWidget();
                QRect hint;
                for (QLabel* l : area->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
                    if (l->isVisible() && l->text().toStdString() == ut::ShownHint())
                        hint = l->geometry();
                }
                EXPECT_TRUE(area->rect().contains(hint)) << c.id;
                EXPECT_FALSE(hint.intersects(field->geometry())) << c.id;
                for (QWidget* w : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                    if (w->isHidden() || qobject_cast<QLabel*>(w) != nullptr ||
                        qobject_cast<QGroupBox*>(w) != nullptr) {
                        continue;
                    }
                    EXPECT_FALSE(hint.intersects(w->geometry()))
                        << "the hint of " << c.id << " covers " << w->metaObject()->className()
                        << " "
                        << (qobject_cast<QAbstractButton*>(w)
                                ? qobject_cast<QAbstractButton*>(w)->text().toStdString()
                                : std::string());
                }
            }
            EXPECT_GT(edits, 20);
            d.EndDialog(ui::IDCANCEL);
        });
        dlg.DoModal();
        EXPECT_TRUE(script.Problems().empty());
        Leave();
    };
    {
        CParameterSettingDlg dlg;
        check(Screen::ParameterSetting, dlg);
    }
    {
        CFactorySettingsDlg dlg;
        check(Screen::FactorySettings, dlg);
    }
}

}  // namespace
