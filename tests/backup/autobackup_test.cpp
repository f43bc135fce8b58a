// The automatic backup that every Save of a parameter screen stores first: the set as the
// controller held it before that Save, in the state folder, the last 50 kept.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "link/access.h"
#include "params/autobackup.h"
#include "params/dlgfactoryset.h"
#include "params/dlgset.h"
#include "res/factory_settings.h"
#include "res/parameter_setting.h"
#include "tests/params/common.h"
#include "tests/support/uitesting.h"

namespace paramtest {
namespace {

namespace ps = res::parameter_setting;
namespace fs = res::factory_settings;
namespace uit = ui::testing;

// Opens the parameter screens against the test controller and checks what their Saves leave in the
// backup folder. SetUp points the state home at a temporary folder, Run plays clicks in a screen,
// Files lists the stored backups and Parse reads one back. The tests take the order of the names
// as the order of storing, so an index into Files tells which Save a backup belongs to. Where no
// screen is needed, a test calls NoteParameterSet and then StoreAutomaticBackup itself.
class AutoBackupTest : public ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        // The backup folder is derived from this variable, so it is set before a test stores
        // anything; otherwise the files would go to the state folder of whoever runs the tests.
        setenv("XDG_STATE_HOME", state_.Path().c_str(), 1);
    }

    std::string Dir() const { return state_.Path() + "/brevik/backups"; }

    std::vector<std::string> Files() const
    {
        std::vector<std::string> files;
        std::error_code ignored;
        // With an error_code the iterator does not throw when the folder is absent: the loop runs
        // zero times and the list is empty.
        for (const auto& e : std::filesystem::directory_iterator(Dir(), ignored))
            files.push_back(e.path());
        // directory_iterator gives no particular order; after the sort front() is the oldest
        // backup and back() the newest.
        std::sort(files.begin(), files.end());
        return files;
    }

    ParameterBackup Parse(const std::string& path)
    {
        std::string text;
        std::string error;
        EXPECT_TRUE(ReadTextFile(path, &text, &error)) << error;
        ParameterBackup backup;
        EXPECT_TRUE(ParseBackup(text, &backup, &error)) << path << ": " << error;
        return backup;
    }

    // The action is registered before DoModal, which blocks until the screen closes. Each action
    // therefore has to end by closing the screen, as the tests do with a click on Back.
    template <class Screen>
    void Run(int templateId, const uit::DialogAction& action)
    {
        uit::ModalScript script;
        script.On(templateId, [&](ui::Dialog& d) {
            // Qt gives keyboard focus only to the active window, and the actions type into the
            // screen's fields.
            QApplication::setActiveWindow(uit::WindowWidget(d));
            action(d);
        });
        Screen screen;
        screen.DoModal();
        EXPECT_TRUE(script.Finished());
    }

    testsupport::TempDir state_;
};

// Each backup lags one Save behind: with 4000 in the controller, saving 5000 stores 4000, and
// saving 6000 stores 5000.
TEST_F(AutoBackupTest, EachSaveFirstStoresTheSetAsTheControllerHeldIt)
{
    EnterParameterSetting();
    Controller().SetRegister32(36, 4000);  // Max_Vel.X
    Run<CParameterSettingDlg>(res::IDD_PARAMETER_SETTING, [&](ui::Dialog& d) {
        EXPECT_TRUE(Files().empty()) << "opening stores nothing";
        uit::TypeText(d, ps::IDC_MAX_VEL[0], "5000");
        uit::Click(d, ps::IDC_SAVE);
        uit::TypeText(d, ps::IDC_MAX_VEL[0], "6000");
        uit::Click(d, ps::IDC_SAVE);
        uit::Click(d, ps::IDC_BACK);
    });
    EXPECT_EQ(Controller().Register32(36), 6000);
    const auto files = Files();
    ASSERT_EQ(files.size(), 2u);
    const ParameterBackup first = Parse(files[0]);
    const ParameterBackup second = Parse(files[1]);
    EXPECT_TRUE(first.hasUser);
    EXPECT_FALSE(first.hasFactory);
    EXPECT_EQ(first.image.maxVelocity[0], 4000);   // before the first Save
    EXPECT_EQ(second.image.maxVelocity[0], 5000);  // before the second
    EXPECT_EQ(first.firmwareVersion, g_firmwareVersion);
    struct stat st {};
    ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(Dir().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_NE(files[0].find("-user.ini"), std::string::npos);

    // The factory screen likewise, and its file holds the factory set.
    EnterFactorySettings();
    Controller().SetRegister(246, 9);  // I/O_Filter_Counts
    Run<CFactorySettingsDlg>(res::IDD_FACTORY_SETTINGS, [&](ui::Dialog& d) {
        uit::TypeText(d, fs::IDC_IO_FILTER, "12");
        uit::Click(d, fs::IDC_SAVE);
        uit::Click(d, fs::IDC_BACK);
    });
    const auto all = Files();
    ASSERT_EQ(all.size(), 3u);
    // The two user backups are older, so the factory one comes last: the order by name holds
    // across both sets.
    const ParameterBackup factory = Parse(all[2]);
    EXPECT_TRUE(factory.hasFactory && !factory.hasUser);
    EXPECT_EQ(factory.image.ioFilter, 9);
    EXPECT_EQ(Controller().Register(246), 12);
}

TEST_F(AutoBackupTest, AFailedOpeningReadStoresNothing)
{
    EnterParameterSetting();
    // Silent before the screen opens, so its opening read gets no answer. A backup made at the
    // Save would then hold values that were never read from the controller.
    Controller().SetSilent(true);
    Run<CParameterSettingDlg>(res::IDD_PARAMETER_SETTING, [&](ui::Dialog& d) {
        uit::Click(d, ps::IDC_SAVE);
        uit::Click(d, ps::IDC_BACK);
    });
    EXPECT_TRUE(Files().empty());
}

TEST_F(AutoBackupTest, KeepsTheLastFifty)
{
    g_parameterImage.maxVelocity[0] = 1;
    NoteParameterSet(ParameterSet::User);
    std::string path;
    std::string error;
    // Stores the values 0 to 54: the five oldest backups, 0 to 4, are deleted and 5 to 54 remain.
    // The value changes each time because an unchanged set is not stored again.
    for (int i = 0; i < 55; ++i) {
        g_parameterImage.maxVelocity[0] = i;
        // Noted after the change and before the store, since StoreAutomaticBackup is told only
        // which set to store, not its values.
        NoteParameterSet(ParameterSet::User);
        ASSERT_TRUE(StoreAutomaticBackup(ParameterSet::User, &path, &error)) << error;
    }
    const auto files = Files();
    ASSERT_EQ(files.size(), 50u);
    EXPECT_EQ(Parse(files.front()).image.maxVelocity[0], 5);
    EXPECT_EQ(Parse(files.back()).image.maxVelocity[0], 54);
}

// Run offscreen and again on a real X display (Xvfb): the Saves are real clicks on the
// real screens.
TEST_F(AutoBackupTest, OnScreenThreeUnchangedSavesStoreOneBackup)
{
    EnterParameterSetting();
    Run<CParameterSettingDlg>(res::IDD_PARAMETER_SETTING, [&](ui::Dialog& d) {
        for (int i = 0; i < 3; ++i)
            uit::Click(d, ps::IDC_SAVE);
        uit::Click(d, ps::IDC_BACK);
    });
    // The first Save stores the set; the second and third find it in the newest backup and add
    // nothing.
    EXPECT_EQ(Files().size(), 1u);
    // Opened again and saved unchanged: the newest backup holds the set already.
    Run<CParameterSettingDlg>(res::IDD_PARAMETER_SETTING, [&](ui::Dialog& d) {
        uit::Click(d, ps::IDC_SAVE);
        uit::Click(d, ps::IDC_BACK);
    });
    EXPECT_EQ(Files().size(), 1u);
    // A change made elsewhere is a new set: stored at the next Save.
    Controller().SetRegister32(36, 4321);
    Run<CParameterSettingDlg>(res::IDD_PARAMETER_SETTING, [&](ui::Dialog& d) {
        uit::Click(d, ps::IDC_SAVE);
        uit::Click(d, ps::IDC_BACK);
    });
    const auto files = Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(Parse(files[1]).image.maxVelocity[0], 4321);
}

TEST_F(AutoBackupTest, OnScreenAFactoryBackupSurvivesSixtyUserSaves)
{
    EnterFactorySettings();
    Controller().SetRegister(246, 9);  // I/O_Filter_Counts
    Run<CFactorySettingsDlg>(res::IDD_FACTORY_SETTINGS, [&](ui::Dialog& d) {
        uit::TypeText(d, fs::IDC_IO_FILTER, "12");
        uit::Click(d, fs::IDC_SAVE);
        uit::Click(d, fs::IDC_BACK);
    });
    ASSERT_EQ(Files().size(), 1u);
    const std::string factory = Files()[0];
    EnterParameterSetting();
    Run<CParameterSettingDlg>(res::IDD_PARAMETER_SETTING, [&](ui::Dialog& d) {
        for (int i = 0; i < 60; ++i) {
            uit::TypeText(d, ps::IDC_MAX_VEL[0], std::to_string(5000 + i));
            uit::Click(d, ps::IDC_SAVE);
        }
        uit::Click(d, ps::IDC_BACK);
    });
    const auto files = Files();
    // One factory backup and fifty user backups: the limit counts for each set by itself. Under a
    // common limit of 50 the factory file, being the oldest, would have gone first.
    ASSERT_EQ(files.size(), 51u);
    EXPECT_NE(std::find(files.begin(), files.end(), factory), files.end())
        << "the factory backup was deleted";
    EXPECT_EQ(Parse(factory).image.ioFilter, 9);
    // The newest user backup holds the set before the last Save.
    std::vector<std::string> user;
    for (const std::string& f : files)
        if (f.find("-user") != std::string::npos)
            user.push_back(f);
    ASSERT_EQ(user.size(), 50u);
    // The last Save writes 5059, so the backup before it has 5058; the fifty kept run from 5009 to
    // 5058.
    EXPECT_EQ(Parse(user.back()).image.maxVelocity[0], 5058);
}

TEST_F(AutoBackupTest, TheListNamesEachBackupsTimeFirmwareAndSet)
{
    std::string path;
    std::string error;
    // The two stores get different versions, so the list has to take the version from each backup
    // and not from the global.
    g_firmwareVersion = 103;
    g_parameterImage.maxVelocity[0] = 1;
    NoteParameterSet(ParameterSet::Factory);
    ASSERT_TRUE(StoreAutomaticBackup(ParameterSet::Factory, &path, &error)) << error;
    g_firmwareVersion = 104;
    NoteParameterSet(ParameterSet::User);
    ASSERT_TRUE(StoreAutomaticBackup(ParameterSet::User, &path, &error)) << error;
    const std::vector<AutomaticBackup> list = ListAutomaticBackups();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].path, path) << "newest first";
    EXPECT_EQ(list[0].set, ParameterSet::User);
    EXPECT_EQ(list[0].firmwareVersion, 104);
    EXPECT_EQ(list[1].set, ParameterSet::Factory);
    EXPECT_EQ(list[1].firmwareVersion, 103);
    for (const AutomaticBackup& b : list) {
        EXPECT_TRUE(b.readable);
        // 19 characters of date and time and 4 of " UTC"; the substr below would throw on a string
        // shorter than 19.
        ASSERT_EQ(b.time.size(), 23u) << b.time;  // "2026-12-17 22:13:07 UTC"
        EXPECT_EQ(b.time.substr(19), " UTC");
    }
}

// There is no fixture here, so the test changes both variables itself and puts their values back
// for the tests that follow.
TEST(AutoBackupFolder, FollowsTheStateHome)
{
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    const std::string state =
        std::getenv("XDG_STATE_HOME") != nullptr ? std::getenv("XDG_STATE_HOME") : "";
    setenv("XDG_STATE_HOME", "/srv/state", 1);
    setenv("HOME", "/home/op", 1);
    EXPECT_EQ(AutoBackupDir(), "/srv/state/brevik/backups");
    // A relative path is not used: the folder falls back to HOME, just as with the variable unset.
    setenv("XDG_STATE_HOME", "relative", 1);
    EXPECT_EQ(AutoBackupDir(), "/home/op/.local/state/brevik/backups");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(AutoBackupDir(), "/home/op/.local/state/brevik/backups");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
}

}  // namespace
}  // namespace paramtest
