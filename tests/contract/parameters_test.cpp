// Both parameter sets as literal tables, one row per field in transfer order: the control
// that shows it, the controller item, its width and its text form. Each test puts a value of
// its own into every item, opens the screen and reads every control's text, then types a
// value of its own into every edit, flips every check box, saves and finds each write on the
// wire. Flags can only be 0 or 1, so the passes give flag k the bits of k + 1 in turn: any
// two flags differ in at least one pass.
#include <algorithm>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/access.h"
#include "params/dlgfactoryset.h"
#include "params/dlgset.h"
#include "tests/contract/wire.h"
#include "tests/support/uitesting.h"

namespace contract {
namespace {

namespace ut = ui::testing;

struct Item {
    bool coil;
    int address;
};
constexpr Item Reg(int address)
{
    return {false, address};
}
constexpr Item Coil(int address)
{
    return {true, address};
}

enum class Width { I32, U16, U8, Flag };
enum class Form { Integer, Hundredths, CheckBox, Password, Kept };

struct Field {
    int control;  // 0: none (kept)
    Item item;
    Width width;
    Form form;
};

// The user set (dialog 129), in transfer order.
const Field kUserSet[] = {
    {1036, Reg(68), Width::I32, Form::Integer},      // Interpolation Max_Vel
    {1035, Reg(74), Width::I32, Form::Integer},      // Interpolation Init_Vel
    {1037, Reg(70), Width::I32, Form::Integer},      // Interpolation Accel
    {1038, Reg(72), Width::I32, Form::Integer},      // Interpolation Decel
    {1063, Reg(244), Width::I32, Form::Hundredths},  // Drawing Height
    {1061, Reg(242), Width::I32, Form::Hundredths},  // Arc Radius
    {1062, Coil(251), Width::Flag, Form::CheckBox},  // Insert arc at corner
    {1040, Coil(252), Width::Flag, Form::CheckBox},  // Auto Run When Power-up
    {1004, Coil(253), Width::Flag, Form::CheckBox},  // Use START to pause
    {1005, Coil(254), Width::Flag, Form::CheckBox},  // Pause if release START input
    {1006, Coil(255), Width::Flag, Form::CheckBox},  // Go to work piece zero after home
    {1041, Reg(78), Width::I32, Form::Hundredths},   // X Zero
    {1074, Coil(174), Width::Flag, Form::CheckBox},  // X Enable Soft Limit
    {1066, Reg(86), Width::I32, Form::Hundredths},   // X Soft Limit+
    {1070, Reg(88), Width::I32, Form::Hundredths},   // X Soft Limit-
    {1015, Reg(0), Width::U16, Form::Integer},       // X Pulses/mm
    {1011, Reg(28), Width::I32, Form::Integer},      // X Init_Vel
    {1012, Reg(36), Width::I32, Form::Integer},      // X Max_Vel
    {1013, Reg(12), Width::I32, Form::Integer},      // X Accel
    {1014, Reg(20), Width::I32, Form::Integer},      // X Decel
    {1016, Reg(44), Width::I32, Form::Integer},      // X Home
    {0, Coil(242), Width::Flag, Form::Kept},         // X kept
    {1042, Reg(80), Width::I32, Form::Hundredths},   // Y Zero
    {1075, Coil(175), Width::Flag, Form::CheckBox},  // Y Enable Soft Limit
    {1067, Reg(90), Width::I32, Form::Hundredths},   // Y Soft Limit+
    {1071, Reg(92), Width::I32, Form::Hundredths},   // Y Soft Limit-
    {1021, Reg(1), Width::U16, Form::Integer},       // Y Pulses/mm
    {1017, Reg(30), Width::I32, Form::Integer},      // Y Init_Vel
    {1018, Reg(38), Width::I32, Form::Integer},      // Y Max_Vel
    {1019, Reg(14), Width::I32, Form::Integer},      // Y Accel
    {1020, Reg(22), Width::I32, Form::Integer},      // Y Decel
    {1022, Reg(46), Width::I32, Form::Integer},      // Y Home
    {0, Coil(243), Width::Flag, Form::Kept},         // Y kept
    {1043, Reg(82), Width::I32, Form::Hundredths},   // Z Zero
    {1076, Coil(176), Width::Flag, Form::CheckBox},  // Z Enable Soft Limit
    {1068, Reg(94), Width::I32, Form::Hundredths},   // Z Soft Limit+
    {1072, Reg(96), Width::I32, Form::Hundredths},   // Z Soft Limit-
    {1027, Reg(2), Width::U16, Form::Integer},       // Z Pulses/mm
    {1023, Reg(32), Width::I32, Form::Integer},      // Z Init_Vel
    {1024, Reg(40), Width::I32, Form::Integer},      // Z Max_Vel
    {1134, Reg(16), Width::I32, Form::Integer},      // Z Accel
    {1026, Reg(24), Width::I32, Form::Integer},      // Z Decel
    {1028, Reg(48), Width::I32, Form::Integer},      // Z Home
    {0, Coil(244), Width::Flag, Form::Kept},         // Z kept
    {1044, Reg(84), Width::I32, Form::Hundredths},   // U Zero
    {1077, Coil(177), Width::Flag, Form::CheckBox},  // U Enable Soft Limit
    {1069, Reg(98), Width::I32, Form::Hundredths},   // U Soft Limit+
    {1073, Reg(100), Width::I32, Form::Hundredths},  // U Soft Limit-
    {1033, Reg(3), Width::U16, Form::Integer},       // U Pulses/mm
    {1029, Reg(34), Width::I32, Form::Integer},      // U Init_Vel
    {1030, Reg(42), Width::I32, Form::Integer},      // U Max_Vel
    {1031, Reg(18), Width::I32, Form::Integer},      // U Accel
    {1032, Reg(26), Width::I32, Form::Integer},      // U Decel
    {1034, Reg(50), Width::I32, Form::Integer},      // U Home
    {0, Coil(245), Width::Flag, Form::Kept},         // U kept
    {1047, Reg(115), Width::U16, Form::Integer},     // M07 Delay
    {1050, Reg(116), Width::U16, Form::Integer},     // M08 Dealy
    {1048, Reg(117), Width::U16, Form::Integer},     // M09 Dealy
    {1051, Reg(118), Width::U16, Form::Integer},     // M10 Dealy
    {1049, Reg(119), Width::U16, Form::Integer},     // M11Dealy
    {1052, Reg(120), Width::U16, Form::Integer},     // M12 Dealy
    {1053, Reg(208), Width::U16, Form::Hundredths},  // M08 Delay 0.01mm
    {0, Reg(209), Width::U16, Form::Kept},           // kept
    {0, Reg(210), Width::U16, Form::Kept},           // kept
    {0, Reg(211), Width::I32, Form::Kept},           // kept
    {1039, Coil(220), Width::Flag, Form::CheckBox},  // Home When Power-up
    {1003, Coil(221), Width::Flag, Form::CheckBox},  // Allow Move When Pause
    {1002, Coil(222), Width::Flag, Form::CheckBox},  // Auto Read USB Disk
    {1055, Reg(121), Width::I32, Form::Hundredths},  // X Step
    {1056, Reg(123), Width::I32, Form::Hundredths},  // Y Step
    {1057, Reg(125), Width::I32, Form::Hundredths},  // Z Step
    {1058, Reg(127), Width::I32, Form::Hundredths},  // U Step
    {1060, Reg(129), Width::U16, Form::Integer},     // Teaching high speed
    {1059, Reg(233), Width::U16, Form::Integer},     // Teaching Low Speed
    {0, Reg(234), Width::I32, Form::Kept},           // kept
    {1054, Reg(130), Width::U16, Form::Integer},     // Default Program No.
    {1045, Reg(150), Width::I32, Form::Password},    // Parameter Password
    {1046, Reg(236), Width::I32, Form::Password},    // Edit Password
};

// The factory set (dialog 137), in transfer order.
const Field kFactorySet[] = {
    {1089, Reg(76), Width::I32, Form::Integer},      // Interpolation Velocity Range
    {1140, Reg(246), Width::U8, Form::Integer},      // I/O Filter Counts
    {1141, Reg(247), Width::U8, Form::Integer},      // Axis Filter Setting
    {1139, Coil(224), Width::Flag, Form::CheckBox},  // Decel Stop If Soft limit
    {1076, Coil(225), Width::Flag, Form::CheckBox},  // EL Decel Stop If Home
    {1064, Coil(227), Width::Flag, Form::CheckBox},  // Continuous Interpolation
    {1002, Coil(228), Width::Flag, Form::CheckBox},  // Corner Deceleration
    {0, Coil(229), Width::Flag, Form::Kept},         // kept
    {1090, Reg(213), Width::I32, Form::Hundredths},  // Corner Velocity Rate
    {0, Reg(215), Width::I32, Form::Kept},           // kept
    {1073, Reg(60), Width::I32, Form::Integer},      // X Velocity Range
    {1088, Coil(170), Width::Flag, Form::CheckBox},  // X Enable S-profile
    {0, Reg(52), Width::I32, Form::Kept},            // X kept
    {1087, Coil(178), Width::Flag, Form::CheckBox},  // X Home Direction
    {1075, Reg(102), Width::U16, Form::Integer},     // X Home Mode
    {1083, Coil(184), Width::Flag, Form::CheckBox},  // X Enable SD
    {1085, Coil(188), Width::Flag, Form::CheckBox},  // X SD Active Level
    {1079, Coil(192), Width::Flag, Form::CheckBox},  // X ALM Active Level
    {1065, Coil(196), Width::Flag, Form::CheckBox},  // X HOME Active Level
    {1080, Coil(200), Width::Flag, Form::CheckBox},  // X Enable INP
    {1081, Coil(204), Width::Flag, Form::CheckBox},  // X INP Active Level
    {0, Coil(208), Width::Flag, Form::Kept},         // X kept
    {0, Coil(212), Width::Flag, Form::Kept},         // X kept
    {1069, Reg(107), Width::U8, Form::Integer},      // X Pulse Mode
    {0, Reg(111), Width::U8, Form::Kept},            // X kept
    {0, Coil(242), Width::Flag, Form::Kept},         // X kept (user set)
    {1097, Reg(62), Width::I32, Form::Integer},      // Y Velocity Range
    {1109, Coil(171), Width::Flag, Form::CheckBox},  // Y Enable S-profile
    {0, Reg(54), Width::I32, Form::Kept},            // Y kept
    {1108, Coil(179), Width::Flag, Form::CheckBox},  // Y Home Direction
    {1135, Reg(103), Width::U16, Form::Integer},     // Y Home Mode
    {1105, Coil(185), Width::Flag, Form::CheckBox},  // Y Enable SD
    {1106, Coil(189), Width::Flag, Form::CheckBox},  // Y SD Active Level
    {1102, Coil(193), Width::Flag, Form::CheckBox},  // Y ALM Active Level
    {1068, Coil(197), Width::Flag, Form::CheckBox},  // Y HOME Active Level
    {1103, Coil(201), Width::Flag, Form::CheckBox},  // Y Enable INP
    {1104, Coil(205), Width::Flag, Form::CheckBox},  // Y INP Active Level
    {0, Coil(209), Width::Flag, Form::Kept},         // Y kept
    {0, Coil(213), Width::Flag, Form::Kept},         // Y kept
    {1096, Reg(108), Width::U8, Form::Integer},      // Y Pulse Mode
    {0, Reg(112), Width::U8, Form::Kept},            // Y kept
    {0, Coil(243), Width::Flag, Form::Kept},         // Y kept (user set)
    {1111, Reg(64), Width::I32, Form::Integer},      // Z Velocity Range
    {1119, Coil(172), Width::Flag, Form::CheckBox},  // Z Enable S-profile
    {0, Reg(56), Width::I32, Form::Kept},            // Z kept
    {1118, Coil(180), Width::Flag, Form::CheckBox},  // Z Home Direction
    {1136, Reg(104), Width::U16, Form::Integer},     // Z Home Mode
    {1115, Coil(186), Width::Flag, Form::CheckBox},  // Z Enable SD
    {1116, Coil(190), Width::Flag, Form::CheckBox},  // Z SD Active Level
    {1112, Coil(194), Width::Flag, Form::CheckBox},  // Z ALM Active Level
    {1077, Coil(198), Width::Flag, Form::CheckBox},  // Z HOME Active Level
    {1113, Coil(202), Width::Flag, Form::CheckBox},  // Z Enable INP
    {1114, Coil(206), Width::Flag, Form::CheckBox},  // Z INP Active Level
    {0, Coil(210), Width::Flag, Form::Kept},         // Z kept
    {0, Coil(214), Width::Flag, Form::Kept},         // Z kept
    {1110, Reg(109), Width::U8, Form::Integer},      // Z Pulse Mode
    {0, Reg(113), Width::U8, Form::Kept},            // Z kept
    {0, Coil(244), Width::Flag, Form::Kept},         // Z kept (user set)
    {1121, Reg(66), Width::I32, Form::Integer},      // U Velocity Range
    {1129, Coil(173), Width::Flag, Form::CheckBox},  // U Enable S-profile
    {0, Reg(58), Width::I32, Form::Kept},            // U kept
    {1128, Coil(181), Width::Flag, Form::CheckBox},  // U Home Direction
    {1137, Reg(105), Width::U16, Form::Integer},     // U Home Mode
    {1125, Coil(187), Width::Flag, Form::CheckBox},  // U Enable SD
    {1126, Coil(191), Width::Flag, Form::CheckBox},  // U SD Active Level
    {1122, Coil(195), Width::Flag, Form::CheckBox},  // U ALM Active Level
    {1078, Coil(199), Width::Flag, Form::CheckBox},  // U HOME Active Level
    {1123, Coil(203), Width::Flag, Form::CheckBox},  // U Enable INP
    {1124, Coil(207), Width::Flag, Form::CheckBox},  // U INP Active Level
    {0, Coil(211), Width::Flag, Form::Kept},         // U kept
    {0, Coil(215), Width::Flag, Form::Kept},         // U kept
    {1120, Reg(110), Width::U8, Form::Integer},      // U Pulse Mode
    {0, Reg(114), Width::U8, Form::Kept},            // U kept
    {0, Coil(245), Width::Flag, Form::Kept},         // U kept (user set)
    {1036, Reg(200), Width::I32, Form::Integer},     // Interpolation Max_Vol
    {1035, Reg(202), Width::I32, Form::Integer},     // Interpolation Init_Vol
    {1037, Reg(204), Width::I32, Form::Integer},     // Interpolation Accel
    {1015, Reg(164), Width::U16, Form::Integer},     // X Pulses/mm
    {1013, Reg(192), Width::I32, Form::Integer},     // X Accel
    {1012, Reg(168), Width::I32, Form::Integer},     // X Max_Vol
    {1011, Reg(176), Width::I32, Form::Integer},     // X Init_Vol
    {1016, Reg(184), Width::I32, Form::Integer},     // X Home_Vol
    {1021, Reg(165), Width::U16, Form::Integer},     // Y Pulses/mm
    {1019, Reg(194), Width::I32, Form::Integer},     // Y Accel
    {1018, Reg(170), Width::I32, Form::Integer},     // Y Max_Vol
    {1017, Reg(178), Width::I32, Form::Integer},     // Y Init_Vol
    {1022, Reg(186), Width::I32, Form::Integer},     // Y Home_Vol
    {1027, Reg(166), Width::U16, Form::Integer},     // Z Pulses/mm
    {1134, Reg(196), Width::I32, Form::Integer},     // Z Accel
    {1024, Reg(172), Width::I32, Form::Integer},     // Z Max_Vol
    {1023, Reg(180), Width::I32, Form::Integer},     // Z Init_Vol
    {1028, Reg(188), Width::I32, Form::Integer},     // Z Home_Vol
    {1033, Reg(167), Width::U16, Form::Integer},     // U Pulses/mm
    {1031, Reg(198), Width::I32, Form::Integer},     // U Accel
    {1030, Reg(174), Width::I32, Form::Integer},     // U Max_Vol
    {1029, Reg(182), Width::I32, Form::Integer},     // U Init_Vol
    {1034, Reg(190), Width::I32, Form::Integer},     // U Home_Vol
    {1086, Coil(216), Width::Flag, Form::CheckBox},  // X Enable Home
    {1107, Coil(217), Width::Flag, Form::CheckBox},  // Y Enable Home
    {1117, Coil(218), Width::Flag, Form::CheckBox},  // Z Enable Home
    {1127, Coil(219), Width::Flag, Form::CheckBox},  // U Enable Home
    {1070, Coil(234), Width::Flag, Form::CheckBox},  // Confirm-Teaching
    {1071, Coil(235), Width::Flag, Form::CheckBox},  // Enable M07
    {1130, Coil(236), Width::Flag, Form::CheckBox},  // Enable M09
    {1131, Coil(237), Width::Flag, Form::CheckBox},  // Enable M11
    {0, Coil(250), Width::Flag, Form::Kept},         // kept
    {1072, Coil(238), Width::Flag, Form::CheckBox},  // X Axis Teaching
    {1066, Coil(246), Width::Flag, Form::CheckBox},  // X Axis Manual Pulse
    {1074, Coil(239), Width::Flag, Form::CheckBox},  // Y Axis Teaching
    {1067, Coil(247), Width::Flag, Form::CheckBox},  // Y Axis Manual Pulse
    {1132, Coil(240), Width::Flag, Form::CheckBox},  // Z Axis Teaching
    {1082, Coil(248), Width::Flag, Form::CheckBox},  // Z Axis Manual Pulse
    {1133, Coil(241), Width::Flag, Form::CheckBox},  // U Axis Teaching
    {1084, Coil(249), Width::Flag, Form::CheckBox},  // U Axis Manual Pulse
    {0, Reg(234), Width::I32, Form::Kept},           // kept (user set)
    {1091, Reg(148), Width::I32, Form::Password},    // Factory Password
    {0, Reg(150), Width::I32, Form::Kept},           // parameter password
    {0, Reg(236), Width::I32, Form::Kept},           // edit password
};

// A value of its own for the field at `index`: 32-bit values use both words and alternate
// their sign; 16-bit values lie above 32767; 8-bit registers carry a high byte the panel drops.
int32_t ValueOf(const Field& f, std::size_t index)
{
    const auto k = static_cast<int32_t>(index);
    switch (f.width) {
    case Width::I32:
        return (k % 2 == 0 ? 1 : -1) * (100000 * (k + 1) + 29 + k);
    case Width::U16:
        return 40000 + k;
    case Width::U8:
        return 0xA500 + k;
    case Width::Flag:
        break;
    }
    return 0;
}

// Two decimals of a value in hundredths, written out digit by digit.
std::string Hundredths(int64_t v)
{
    const std::string sign = v < 0 ? "-" : "";
    const int64_t m = v < 0 ? -v : v;
    const std::string cents = std::to_string(m % 100);
    return sign + std::to_string(m / 100) + "." + (cents.size() == 1 ? "0" : "") + cents;
}

// The frame that writes `value` into the field's item.
Bytes WriteOf(const Field& f, int64_t value)
{
    switch (f.width) {
    case Width::Flag:
        return WriteCoil(f.item.address, value != 0);
    case Width::I32:
        return WriteReg32(f.item.address, static_cast<int32_t>(value));
    case Width::U16:
        return WriteReg(f.item.address, static_cast<int>(value & 0xFFFF));
    case Width::U8:
        return WriteReg(f.item.address, static_cast<int>(value & 0xFF));
    }
    return {};
}

void ExpectWrites(const std::vector<Exchange>& saving, const std::vector<Bytes>& expected)
{
    EXPECT_EQ(saving.size(), expected.size()) << Describe(saving);
    for (std::size_t i = 0; i < std::min(saving.size(), expected.size()); ++i) {
        EXPECT_EQ(Hex(saving[i].request), Hex(expected[i])) << "write " << i;
    }
}

int Passes(const std::vector<Field>& fields)
{
    int flags = 0;
    for (const Field& f : fields)
        flags += f.width == Width::Flag ? 1 : 0;
    int passes = 0;
    while ((1 << passes) <= flags)
        ++passes;
    return passes;
}

class ParameterTableTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        ASSERT_EQ(InitControllerLink(), 0);
        ASSERT_EQ(OpenControllerLink(1), 0);
    }
    void TearDown() override
    {
        CloseControllerLink();
        PanelTest::TearDown();
    }

    // The controller's parameter mode, as the main window enters it.
    static void EnterParameterSetting()
    {
        ASSERT_EQ(CommandWithReply(54, 18, kParameterPassword), 0);
    }
    static void EnterFactorySettings()
    {
        EnterParameterSetting();
        ASSERT_EQ(CommandWithReply(56, 24, kFactoryPassword), 0);
    }

    // Every item gets its value; flag k gets bit `pass` of k + 1.
    void Fill(const std::vector<Field>& fields, int pass)
    {
        int flag = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            const auto address = static_cast<uint16_t>(f.item.address);
            switch (f.width) {
            case Width::Flag:
                Controller().SetCoil(address, (((++flag) >> pass) & 1) != 0);
                break;
            case Width::I32:
                Controller().SetRegister32(address, ValueOf(f, i));
                break;
            case Width::U16:
            case Width::U8:
                Controller().SetRegister(address, static_cast<uint16_t>(ValueOf(f, i)));
                break;
            }
        }
    }

    // Opens the screen, checks what it read and shows, lets `edit` act, saves, and returns
    // the frames of the save.
    std::vector<Exchange> OpenAndSave(ui::Dialog& screen, int dialog,
                                      const std::vector<Field>& fields, int pass, int saveButton,
                                      const std::function<void(ui::Dialog&)>& edit)
    {
        std::vector<Exchange> opening;
        std::vector<Exchange> saving;
        ClearReceived();
        Script().On(dialog, [&](ui::Dialog& d) {
            Activate(d);
            opening = Traffic();
            ExpectShown(d, fields, pass);
            edit(d);
            ClearReceived();
            ut::Click(d, saveButton);
            saving = Traffic();
            d.EndDialog(2);
        });
        screen.DoModal();
        EXPECT_TRUE(Script().Finished());
        // The opening reads every field in table order, one transaction each.
        std::vector<Bytes> reads;
        for (const Field& f : fields) {
            reads.push_back(f.width == Width::Flag
                                ? ReadCoils(f.item.address, 1)
                                : ReadRegs(f.item.address, f.width == Width::I32 ? 2 : 1));
        }
        EXPECT_EQ(opening.size(), reads.size());
        for (std::size_t i = 0; i < std::min(opening.size(), reads.size()); ++i) {
            EXPECT_EQ(Hex(opening[i].request), Hex(reads[i])) << "read " << i;
        }
        return saving;
    }

    static void ExpectShown(const ui::Dialog& d, const std::vector<Field>& fields, int pass)
    {
        int flag = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            const int32_t v = ValueOf(f, i);
            const std::string where = "control " + std::to_string(f.control);
            switch (f.form) {
            case Form::Integer:
            case Form::Password:
                EXPECT_EQ(d.GetDlgItemText(f.control),
                          std::to_string(f.width == Width::U8 ? v & 0xFF : v))
                    << where;
                break;
            case Form::Hundredths:
                EXPECT_EQ(d.GetDlgItemText(f.control), Hundredths(v)) << where;
                break;
            case Form::CheckBox:
                EXPECT_EQ(d.IsDlgButtonChecked(f.control), ((++flag) >> pass) & 1) << where;
                break;
            case Form::Kept:
                if (f.width == Width::Flag)
                    ++flag;
                break;
            }
        }
    }

    // Saved without a change, every item goes back as it was, then the save's commands.
    template <class Screen>
    void ExpectUntouchedSave(const std::vector<Field>& fields, int dialog, int saveButton,
                             const std::vector<int>& saveCoils)
    {
        Fill(fields, 0);
        Screen screen;
        const auto saving = OpenAndSave(screen, dialog, fields, 0, saveButton, [](ui::Dialog&) {});
        std::vector<Bytes> expected;
        int flag = 0;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const Field& f = fields[i];
            expected.push_back(WriteOf(f, f.width == Width::Flag ? (++flag) & 1 : ValueOf(f, i)));
        }
        for (int coil : saveCoils)
            expected.push_back(WriteCoil(coil, true));
        ExpectWrites(saving, expected);
    }

    // Every edit gets a number of its own typed (first pass), every check box is clicked;
    // the save writes each to its item, kept items as they were.
    template <class Screen>
    void ExpectEditsReachTheirItems(const std::vector<Field>& fields, int dialog, int saveButton,
                                    const std::vector<int>& saveCoils)
    {
        for (int pass = 0; pass < Passes(fields); ++pass) {
            SCOPED_TRACE("pass " + std::to_string(pass));
            Fill(fields, pass);
            std::vector<Bytes> expected;
            Screen screen;
            const auto saving =
                OpenAndSave(screen, dialog, fields, pass, saveButton, [&](ui::Dialog& d) {
                    int flag = 0;
                    int edit = 0;
                    for (std::size_t i = 0; i < fields.size(); ++i) {
                        const Field& f = fields[i];
                        const int bit = f.width == Width::Flag ? ((++flag) >> pass) & 1 : 0;
                        switch (f.form) {
                        case Form::Integer:
                        case Form::Password:
                        case Form::Hundredths:
                            if (pass == 0) {
                                // What an 8-bit item holds; wider items past 8 bits.
                                const int typed =
                                    f.width == Width::U8 ? 100 + edit++ : 256 + 3 * edit++;
                                ut::TypeText(d, f.control, std::to_string(typed));
                                expected.push_back(
                                    WriteOf(f, f.form == Form::Hundredths ? typed * 100 : typed));
                            } else {
                                expected.push_back(WriteOf(f, ValueOf(f, i)));
                            }
                            break;
                        case Form::CheckBox:
                            ut::Click(d, f.control);
                            expected.push_back(WriteOf(f, 1 - bit));
                            break;
                        case Form::Kept:
                            expected.push_back(
                                WriteOf(f, f.width == Width::Flag ? bit : ValueOf(f, i)));
                            break;
                        }
                    }
                });
            for (int coil : saveCoils)
                expected.push_back(WriteCoil(coil, true));
            ExpectWrites(saving, expected);
        }
    }
};

const std::vector<Field> kUser(std::begin(kUserSet), std::end(kUserSet));
const std::vector<Field> kFactory(std::begin(kFactorySet), std::end(kFactorySet));

TEST_F(ParameterTableTest, UserSetShowsEveryItemAndSavesItBackUnchanged)
{
    EnterParameterSetting();
    ExpectUntouchedSave<CParameterSettingDlg>(kUser, 129, 4, {33, 35});
}

TEST_F(ParameterTableTest, UserSetEditsReachTheirItems)
{
    EnterParameterSetting();
    ExpectEditsReachTheirItems<CParameterSettingDlg>(kUser, 129, 4, {33, 35});
}

TEST_F(ParameterTableTest, FactorySetShowsEveryItemAndSavesItBackUnchanged)
{
    EnterFactorySettings();
    ExpectUntouchedSave<CFactorySettingsDlg>(kFactory, 137, 5, {32});
}

TEST_F(ParameterTableTest, FactorySetEditsReachTheirItems)
{
    EnterFactorySettings();
    ExpectEditsReachTheirItems<CFactorySettingsDlg>(kFactory, 137, 5, {32});
}

}  // namespace
}  // namespace contract
