// What a restore and a Parameter Setting Save write through a noisy line, against the
// simulated controller at the line's pace: a controller (or a repeater) that sends every
// answer a second time 2, 8 or 50 ms after it, and one that answers every request 4 s late.
// Whether the operation goes through or stops, every parameter item afterwards holds what it
// held before or what the file (or the screen, untouched by the operator) holds: no value
// read from another register is ever written back, and the passwords stay as they were.
#include <cstdio>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "link/access.h"
#include "link/cleanread.h"
#include "params/backup.h"
#include "params/backupfile.h"
#include "params/dlgset.h"
#include "res/parameter_setting.h"
#include "tests/params/common.h"
#include "tests/support/uitesting.h"

namespace paramtest {
namespace {

namespace ps = res::parameter_setting;
namespace uit = ui::testing;

struct NoisyLine {
    const char* name;
    int repeatMs;  // every answer again this long after it (-1: no copies)
    int lateMs;    // every answer this long after its request (-1: on time)
};

const NoisyLine kLines[] = {
    {"copies_2ms", 2, -1},
    {"copies_8ms", 8, -1},
    {"copies_50ms", 50, -1},
    {"answers_4s_late", -1, 4000},
};

class NoisyLineWriteBack : public PacedParamsTest, public ::testing::WithParamInterface<NoisyLine> {
protected:
    void MakeNoisy()
    {
        if (GetParam().repeatMs >= 0)
            Controller().RepeatResponses(GetParam().repeatMs);
        else
            Controller().LateResponses(GetParam().lateMs);
    }
    void MakeClean()
    {
        Controller().RepeatResponses(-1);
        Controller().LateResponses(-1);
    }
    // Every item of the user set, by "reg N" and "coil N", passwords included.
    std::map<std::string, int> UserItems()
    {
        std::map<std::string, int> items;
        for (const ParameterField& f : FieldsOf(ParameterSet::User)) {
            if (f.width == FieldWidth::Flag) {
                items["coil " + std::to_string(f.address)] = Controller().Coil(f.address);
                continue;
            }
            items["reg " + std::to_string(f.address)] = Controller().Register(f.address);
            if (f.width == FieldWidth::Int32)
                items["reg " + std::to_string(f.address + 1)] =
                    Controller().Register(f.address + 1);
        }
        return items;
    }
};

TEST_P(NoisyLineWriteBack, ARestoreWritesNoValueButTheFiles)
{
    FillController();
    const BackupPasswords passwords{Controller().Register32(150), std::nullopt};
    ParameterBackup file;
    ASSERT_EQ(ReadParameterBackup(passwords, &file, nullptr), "");  // on a clean line
    const auto inFile = UserItems();
    for (const char* change : {"set reg32 36 99999", "set coil 174 1", "set reg 107 3"})
        ASSERT_EQ(Controller().Execute(change), "ok") << change;
    const auto before = UserItems();

    MakeNoisy();
    RestorePlan plan;
    std::string outcome = PrepareRestore(file, passwords, &plan, nullptr);
    if (outcome.empty())
        outcome = ApplyRestore(plan, passwords, nullptr).message;
    MakeClean();
    std::printf("%s: %s\n", GetParam().name, outcome.c_str());

    const auto after = UserItems();
    for (const auto& [item, value] : after) {
        EXPECT_TRUE(value == before.at(item) || value == inFile.at(item))
            << item << " = " << value << ", neither " << before.at(item) << " nor the file's "
            << inFile.at(item) << "\n"
            << outcome;
    }
    for (const char* password : {"reg 150", "reg 151", "reg 236", "reg 237"})
        EXPECT_EQ(after.at(password), before.at(password)) << password;
}

TEST_P(NoisyLineWriteBack, AParameterSettingSaveWritesNoValueButTheOnesShown)
{
    EnterParameterSetting();
    FillController();
    const auto before = UserItems();
    MakeNoisy();
    uit::ModalScript script(120000);
    script.On(res::IDD_PARAMETER_SETTING, [&](ui::Dialog& d) {
        uit::Click(d, ps::IDC_SAVE);
        uit::Click(d, ps::IDC_BACK);
    });
    CParameterSettingDlg screen;
    screen.DoModal();
    MakeClean();
    EXPECT_TRUE(script.Finished());

    // Nothing was typed: whatever Save wrote must be what the controller already held.
    EXPECT_EQ(UserItems(), before);
    if (GetParam().repeatMs >= 0) {
        // Copies of every answer: the opening read is never clean, and Save says so.
        ASSERT_FALSE(script.MessageBoxes().empty());
        EXPECT_EQ(script.MessageBoxes().back(), LINK_NOISY_MESSAGE);
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, NoisyLineWriteBack, ::testing::ValuesIn(kLines),
                         [](const ::testing::TestParamInfo<NoisyLine>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace paramtest
