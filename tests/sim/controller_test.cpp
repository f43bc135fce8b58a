// The simulated controller as the panel sees it: scenarios through the real access layer
// over a pseudo-terminal, one group per capability.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "sim/controller.h"
#include "tests/sim/fixture.h"

namespace simtest {
namespace {

// Passwords the simulator starts with unless a test's Configure sets others. Using the simulator's
// own constants keeps the tests valid when a default changes.
constexpr int32_t kParamPassword = sim::kDefaultParameterPassword;
constexpr int32_t kFactoryPassword = sim::kDefaultFactoryPassword;
constexpr int32_t kEditPassword = sim::kDefaultEditPassword;

// ---- Modes and the password gate ------------------------------------------------------------

using ModesTest = SimTest;

// Every row starts in standby, tries to enter one mode, checks the reply and the state, and leaves
// again. A refused attempt must keep the controller in standby.
TEST_F(ModesTest, EnterCommandsAnswerTheirReplyOrRefuseAndStateFollows)
{
    // One attempt to enter a mode: value is the password sent along, and reply is the answer that
    // an accepted attempt gives.
    struct Case {
        uint16_t coil;
        uint16_t reply;
        int32_t value;
        bool accepted;
        uint16_t state;
    };
    // The parameter password opens parameter setting and USB transfer, the edit password opens
    // editing and file setting, and rows with the other group's password are refused. Parameter
    // and file setting share STATE_CONFIGURING, so the reply is what tells them apart. The factory
    // row has the right password and is still refused, because parameter setting was not entered
    // first.
    const Case cases[] = {
        {COIL_ENTER_AUTO, REPLY_AUTO_ENTERED, 0, true, STATE_STANDBY},
        {COIL_ENTER_MANUAL, REPLY_MANUAL_ENTERED, 0, true, STATE_MANUAL},
        {COIL_ENTER_IO, REPLY_IO_ENTERED, 0, true, STATE_TEST},
        {COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, kParamPassword, true, STATE_CONFIGURING},
        {COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, kParamPassword + 1, false, STATE_STANDBY},
        {COIL_ENTER_TRANSFER, REPLY_TRANSFER_ENTERED, kParamPassword, true, STATE_USB_DISK},
        {COIL_ENTER_TRANSFER, REPLY_TRANSFER_ENTERED, kEditPassword, false, STATE_STANDBY},
        {COIL_ENTER_EDIT, REPLY_EDIT_ENTERED, kEditPassword, true, STATE_EDITING},
        {COIL_ENTER_EDIT, REPLY_EDIT_ENTERED, 0, false, STATE_STANDBY},
        {COIL_ENTER_VIEW, REPLY_VIEW_ENTERED, 0, true, STATE_VIEWING},
        {COIL_ENTER_FILE_SETTING, REPLY_FILE_SETTING_ENTERED, kEditPassword, true,
         STATE_CONFIGURING},
        {COIL_ENTER_FILE_SETTING, REPLY_FILE_SETTING_ENTERED, kParamPassword, false, STATE_STANDBY},
        {COIL_ENTER_FACTORY, REPLY_FACTORY_ENTERED, kFactoryPassword, false,
         STATE_STANDBY},  // not after 54
    };
    // Viewing, editing and file setting work on the program in this register. It has to exist for
    // the view row, as viewing a missing program is refused.
    ASSERT_EQ(WriteRegister(REG_PROGRAM_NUMBER, 1), ACCESS_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE("coil " + std::to_string(c.coil) + " value " + std::to_string(c.value));
        EXPECT_EQ(Enter(c.coil, c.reply, c.value), c.accepted);
        // Comparing two bools lets one line serve both outcomes: a refused row needs a reply other
        // than the accepted one, whichever it is.
        EXPECT_EQ(ReadRegister(REG_REPLY) == c.reply, c.accepted);
        // A refusal must arrive as an ordinary answer. A failed access would clear g_connected,
        // and the reads below would then fail for the wrong reason.
        ASSERT_EQ(g_connected, 1);
        EXPECT_EQ(ReadRegister(REG_STATE), c.state);
        // Without this the mode of one row would decide whether the next is accepted. Leaving is
        // answered in the same way after a refused row, when no mode was entered.
        Leave();
        EXPECT_EQ(ReadRegister(REG_REPLY), REPLY_MODE_LEFT);
        EXPECT_EQ(ReadRegister(REG_STATE), STATE_STANDBY);
    }
}

// Factory settings are a second gate inside parameter setting. A wrong password there does not end
// parameter setting, since the second attempt succeeds without entering it again.
TEST_F(ModesTest, FactorySettingsNeedParameterSettingAndTheFactoryPassword)
{
    ASSERT_TRUE(Enter(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, kParamPassword));
    EXPECT_FALSE(Enter(COIL_ENTER_FACTORY, REPLY_FACTORY_ENTERED, kParamPassword));
    EXPECT_EQ(ReadRegister(REG_REPLY), sim::kReplyWrongPassword);
    EXPECT_TRUE(Enter(COIL_ENTER_FACTORY, REPLY_FACTORY_ENTERED, kFactoryPassword));
    EXPECT_EQ(ReadRegister(REG_STATE), STATE_CONFIGURING);
}

TEST_F(ModesTest, ViewingAMissingProgramIsRefusedWithFileNotFound)
{
    // No program 77 exists in the controller's memory, which makes the view command fail on the
    // file and not on a password.
    ASSERT_EQ(WriteRegister(REG_PROGRAM_NUMBER, 77), ACCESS_OK);
    EXPECT_FALSE(Enter(COIL_ENTER_VIEW, REPLY_VIEW_ENTERED));
    EXPECT_EQ(ReadRegister(REG_REPLY), sim::kReplyNoProgram);
    ASSERT_EQ(PollWarnings(), ACCESS_OK);
    // Warning coils are packed eight to a byte, lowest address first, so the bit is the distance
    // from COIL_WARNINGS. Comparing the whole byte also rules out the seven other warnings in it.
    EXPECT_EQ(g_warningBits[0], 1u << (COIL_WARN_FILE_NOT_FOUND - COIL_WARNINGS));
}

// Starts the simulator with another firmware version and parameter password than its defaults.
class ModesWithOptionsTest : public SimTest {
    void Configure(sim::Options& options) override
    {
        options.firmwareVersion = 215;
        options.parameterPassword = 97531;
    }
};

TEST_F(ModesWithOptionsTest, FirmwareVersionAndPasswordsAreSettings)
{
    ASSERT_EQ(PollFirmwareVersion(), ACCESS_OK);
    EXPECT_EQ(g_firmwareVersion, 215);
    // The default password has to stop working once another is set, not work beside it.
    EXPECT_FALSE(Enter(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, kParamPassword));
    EXPECT_TRUE(Enter(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, 97531));
}

// Warnings have two sources: the hardware limit follows an input, while the other one is raised
// and cleared by command.
TEST_F(ModesTest, WarningsComeFromInputsAndTheControlChannel)
{
    sim->SetInput(COIL_PLUS_LIMIT_INPUTS + AXIS_Y, true);
    sim->RaiseWarning(COIL_WARN_OTHER, true);
    ASSERT_EQ(PollWarnings(), ACCESS_OK);
    EXPECT_EQ(g_warningBits[0], 1u << (COIL_WARN_HARDWARE_LIMIT - COIL_WARNINGS));
    // This warning lies in the second byte, so 8 more is subtracted to get its bit there.
    EXPECT_EQ(g_warningBits[1], 1u << (COIL_WARN_OTHER - COIL_WARNINGS - 8));
    // The text command names the warning by its coil number and takes back what RaiseWarning did.
    EXPECT_EQ(sim->Execute("warn 408 off"), "ok");
    // Switching the input off is enough to end the limit warning; no reset command is needed.
    sim->SetInput(COIL_PLUS_LIMIT_INPUTS + AXIS_Y, false);
    ASSERT_EQ(PollWarnings(), ACCESS_OK);
    EXPECT_EQ(g_warningBits[0] | g_warningBits[1], 0);
}

// ---- Axes ---------------------------------------------------------------------------------

using AxesTest = SimTest;

TEST_F(AxesTest, JogMovesWhileTheCoilIsHeldAndOnlyInAMotionMode)
{
    ASSERT_EQ(WriteCoil(COIL_JOG_X_PLUS, 1), ACCESS_OK);  // standby: no jog
    // The write is answered with ACCESS_OK even though no jog starts, so the position has to be
    // watched, long enough for a movement to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(PollAxisPositions(), ACCESS_OK);
    EXPECT_EQ(g_axisPositions[AXIS_X], 0);
    // Released before manual mode is entered, so that no held X jog is carried into it; the last
    // check of the test expects X at 0.
    ASSERT_EQ(WriteCoil(COIL_JOG_X_PLUS, 0), ACCESS_OK);

    ASSERT_TRUE(Enter(COIL_ENTER_MANUAL, REPLY_MANUAL_ENTERED));
    ASSERT_EQ(WriteCoil(COIL_JOG_Y_MINUS, 1), ACCESS_OK);
    // Positions are in hundredths of a millimetre, so this waits for 5 mm of travel. Requiring
    // ACCESS_OK keeps positions left from an earlier poll from counting.
    ASSERT_TRUE(Eventually(
        [] { return PollAxisPositions() == ACCESS_OK && g_axisPositions[AXIS_Y] < -500; }));
    ASSERT_EQ(WriteCoil(COIL_JOG_Y_MINUS, 0), ACCESS_OK);
    // After the release the axis stops and stays.
    int32_t previous = 1;
    // The axis may still slow down after the release, so two readings 50 ms apart must agree. The
    // start value 1 cannot equal a position below -500, which forces at least two polls.
    ASSERT_TRUE(Eventually([&] {
        PollAxisPositions();
        bool still = g_axisPositions[AXIS_Y] == previous;
        previous = g_axisPositions[AXIS_Y];
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return still;
    }));
    EXPECT_EQ(g_axisPositions[AXIS_X], 0);
}

TEST_F(AxesTest, MoveToTargetAndHomeInManualMode)
{
    ASSERT_TRUE(Enter(COIL_ENTER_MANUAL, REPLY_MANUAL_ENTERED));
    // Targets of both signs and different sizes, so that swapped axes or a lost sign would show.
    const int32_t target[4] = {1250, -300, 75, 4000};
    uint16_t regs[8];
    for (int a = 0; a < 4; ++a) {
        // Each target takes two registers, low word first. Going through uint32_t makes the shift
        // of a negative number well defined: -300 is 0xFFFFFED4, so the registers get 0xFED4 and
        // 0xFFFF.
        regs[2 * a] = static_cast<uint16_t>(static_cast<uint32_t>(target[a]) & 0xFFFF);
        regs[2 * a + 1] = static_cast<uint16_t>(static_cast<uint32_t>(target[a]) >> 16);
    }
    ASSERT_EQ(WriteRegisters(REG_MANUAL_TARGET, 8, regs), ACCESS_OK);
    // The coil starts the move to the targets already in the registers, so they have to be written
    // before it.
    ASSERT_EQ(WriteCoil(COIL_MOVE_TO_TARGET, 1), ACCESS_OK);
    ASSERT_TRUE(Eventually([&] {
        PollAxisPositions();
        return std::equal(target, target + 4, g_axisPositions);
    }));
    // All four axes stand away from 0 at this point, so reaching 0 proves that homing moved them.
    ASSERT_EQ(WriteCoil(COIL_HOME, 1), ACCESS_OK);
    ASSERT_TRUE(Eventually([] {
        PollAxisPositions();
        return g_axisPositions[0] == 0 && g_axisPositions[1] == 0 && g_axisPositions[2] == 0 &&
               g_axisPositions[3] == 0;
    }));
}

// Runs the motion in real time, slow enough for polls over the link to catch positions on the way.
class RealTimeAxesTest : public SimTest {
    void Configure(sim::Options& options) override { options.timeScale = 1.0; }
};

TEST_F(RealTimeAxesTest, PositionsChangeOnTheWayNotInOneStep)
{
    ASSERT_TRUE(Enter(COIL_ENTER_MANUAL, REPLY_MANUAL_ENTERED));
    ASSERT_EQ(WriteRegister32(REG_MANUAL_TARGET_AXIS(AXIS_X), 30000),
              ACCESS_OK);  // 300 mm: about 3 s
    ASSERT_EQ(WriteCoil(COIL_MOVE_TO_TARGET, 1), ACCESS_OK);
    std::vector<int32_t> seen;
    ASSERT_TRUE(Eventually([&] {
        PollAxisPositions();
        // Equal readings in a row are stored once, so the size of seen counts changes of position
        // and not polls.
        if (seen.empty() || seen.back() != g_axisPositions[AXIS_X])
            seen.push_back(g_axisPositions[AXIS_X]);
        return g_axisPositions[AXIS_X] == 30000;
    }));
    // Start and target alone would give at most two entries. The sorted check adds that X did not
    // step back on the way.
    EXPECT_GT(seen.size(), 3u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    ASSERT_EQ(WriteCoil(COIL_STOP, 1), ACCESS_OK);
}

TEST_F(AxesTest, SoftLimitRefusesAMoveBeyondItAndWarns)
{
    ASSERT_TRUE(Enter(COIL_ENTER_MANUAL, REPLY_MANUAL_ENTERED));
    // The limit needs both the axis's enable coil and its value, here 1000 for 10 mm.
    ASSERT_EQ(WriteCoil(COIL_PARAM_SOFT_LIMIT_ENABLE + AXIS_X, 1), ACCESS_OK);
    ASSERT_EQ(WriteRegister32(REG_PARAM_SOFT_LIMIT_PLUS(AXIS_X), 1000), ACCESS_OK);
    ASSERT_EQ(WriteRegister32(REG_MANUAL_TARGET_AXIS(AXIS_X), 5000), ACCESS_OK);
    // The command is answered normally although 5000 lies beyond the limit; the refusal shows in
    // the warning and in the position that stays at 0.
    ASSERT_EQ(WriteCoil(COIL_MOVE_TO_TARGET, 1), ACCESS_OK);
    ASSERT_EQ(PollWarnings(), ACCESS_OK);
    EXPECT_EQ(g_warningBits[0], 1u << (COIL_WARN_SOFT_LIMIT - COIL_WARNINGS));
    ASSERT_EQ(PollAxisPositions(), ACCESS_OK);
    EXPECT_EQ(g_axisPositions[AXIS_X], 0);
    // A jog stops at the limit.
    ASSERT_EQ(WriteCoil(COIL_JOG_X_PLUS, 1), ACCESS_OK);
    ASSERT_TRUE(Eventually(
        [] { return PollAxisPositions() == ACCESS_OK && g_axisPositions[AXIS_X] == 1000; }));
    ASSERT_EQ(WriteCoil(COIL_JOG_X_PLUS, 0), ACCESS_OK);
}

TEST_F(AxesTest, EndLimitInputStopsTheMotionTowardsIt)
{
    ASSERT_TRUE(Enter(COIL_ENTER_MANUAL, REPLY_MANUAL_ENTERED));
    ASSERT_EQ(WriteCoil(COIL_JOG_Z_PLUS, 1), ACCESS_OK);
    // The axis has to be on its way before the limit input is set, or there would be no motion to
    // stop.
    ASSERT_TRUE(Eventually(
        [] { return PollAxisPositions() == ACCESS_OK && g_axisPositions[AXIS_Z] > 100; }));
    // The jog coil stays on here, so it is the input that stops the axis and not a release.
    EXPECT_EQ(sim->Execute("input " + std::to_string(COIL_PLUS_LIMIT_INPUTS + AXIS_Z) + " on"),
              "ok");
    ASSERT_EQ(PollAxisPositions(), ACCESS_OK);
    int32_t stopped = g_axisPositions[AXIS_Z];
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(PollAxisPositions(), ACCESS_OK);
    // The allowance of 200 is 2 mm, for the step that may still be under way when the first
    // position is read.
    EXPECT_LE(std::abs(g_axisPositions[AXIS_Z] - stopped), 200);  // at most one tick later
    ASSERT_EQ(PollWarnings(), ACCESS_OK);
    // Only the bit of the hardware limit is tested, leaving the other warnings of the byte open.
    EXPECT_TRUE(g_warningBits[0] & (1u << (COIL_WARN_HARDWARE_LIMIT - COIL_WARNINGS)));
    ASSERT_EQ(WriteCoil(COIL_JOG_Z_PLUS, 0), ACCESS_OK);
}

// ---- Inputs and outputs -----------------------------------------------------------------------

using IoTest = SimTest;

TEST_F(IoTest, OutputsKeepWhatIsWrittenAndInputsFollowTheControlChannel)
{
    ASSERT_TRUE(Enter(COIL_ENTER_IO, REPLY_IO_ENTERED));
    ASSERT_EQ(WriteCoil(COIL_OUTPUT(1), 1), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_OUTPUT(28), 1), ACCESS_OK);
    uint8_t bits[4] = {};
    ASSERT_EQ(ReadBits(COIL_OUTPUTS, COIL_OUTPUT_COUNT, bits), ACCESS_OK);
    // Output n is bit n - 1 of the block: output 28 has index 27, which is byte 3, bit 3, and so
    // 0x08. Checking whole bytes shows that the neighbouring outputs stayed off.
    EXPECT_EQ(bits[0], 0x01);
    EXPECT_EQ(bits[3], 0x08);
    ASSERT_EQ(WriteCoil(COIL_OUTPUT(1), 0), ACCESS_OK);
    EXPECT_EQ(ReadCoil(COIL_OUTPUT(1)), 0);

    // The control channel takes the coil address, and 80 is the first input, as bit 0 of the block
    // shows. SetInput does the same without a text command.
    EXPECT_EQ(sim->Execute("input 80 on"), "ok");
    sim->SetInput(COIL_INPUT(28), true);
    sim->SetInput(COIL_ALARM_INPUTS + 2, true);
    ASSERT_EQ(ReadBits(COIL_INPUTS, COIL_INPUT_COUNT, bits), ACCESS_OK);
    EXPECT_EQ(bits[0], 0x01);
    EXPECT_EQ(bits[3], 0x08);
    EXPECT_EQ(ReadCoil(COIL_ALARM_INPUTS + 2), 1);
    // An error answer is recognised by its first word, as rfind with position 0 matches nowhere
    // but at the start. Address 128 is COIL_OUTPUT(1).
    EXPECT_EQ(sim->Execute("input 128 on").rfind("error", 0), 0u);  // an output is no input
}

// Unlike a refused mode, this write is answered with a Modbus exception. The access layer then
// counts the link as lost, so the test has to connect again before it can read the input.
TEST_F(IoTest, WritingAnInputIsAnException)
{
    EXPECT_NE(WriteCoil(COIL_INPUT(1), 1), ACCESS_OK);
    EXPECT_EQ(g_connected, 0);
    Connect();
    EXPECT_EQ(ReadCoil(COIL_INPUT(1)), 0);
}

// ---- Parameter sets ---------------------------------------------------------------------------

using ParamsTest = SimTest;

// Checks relations and not exact numbers, so defaults may be tuned as long as an axis can still
// move: pulses and acceleration above 0, maximum above initial velocity, plus limit above minus
// limit.
TEST_F(ParamsTest, DefaultsAreSensible)
{
    for (int a = 0; a < AXIS_COUNT; ++a) {
        EXPECT_GT(ReadRegister(static_cast<uint16_t>(REG_PARAM_PULSES_PER_MM + a)), 0);
        // A 32-bit parameter takes two registers for each axis, hence 2 * a; the pulses are 16
        // bits wide and use one.
        EXPECT_GT(ReadRegister32(static_cast<uint16_t>(REG_PARAM_MAX_VELOCITY + 2 * a)),
                  ReadRegister32(static_cast<uint16_t>(REG_PARAM_INITIAL_VELOCITY + 2 * a)));
        EXPECT_GT(ReadRegister32(static_cast<uint16_t>(REG_PARAM_ACCELERATION + 2 * a)), 0);
        EXPECT_GT(ReadRegister32(REG_PARAM_SOFT_LIMIT_PLUS(a)),
                  ReadRegister32(REG_PARAM_SOFT_LIMIT_MINUS(a)));
    }
    EXPECT_EQ(ReadRegister32(REG_PARAM_PARAM_PASSWORD), kParamPassword);
    // At the start the default program is already the one selected for automatic mode.
    EXPECT_EQ(ReadRegister(REG_PARAM_DEFAULT_PROGRAM), ReadRegister(REG_AUTO_PROGRAM));
}

TEST_F(ParamsTest, RestoreDefaultsSetsTheVelocityGroupOnlyInParameterSetting)
{
    ASSERT_EQ(WriteRegister(REG_PARAM_PULSES_PER_MM + AXIS_Z, 77), ACCESS_OK);
    ASSERT_EQ(WriteRegister32(REG_PARAM_MAX_VELOCITY + 2 * AXIS_U, 123), ACCESS_OK);
    ASSERT_EQ(WriteRegister32(REG_PARAM_INTERP_DECELERATION, 5), ACCESS_OK);
    ASSERT_EQ(WriteRegister32(REG_PARAM_WORKPIECE_ZERO, 4242), ACCESS_OK);
    // The stored default is changed as well, so the restore must read the default registers: 15000
    // can come from nowhere else.
    ASSERT_EQ(WriteRegister32(REG_PARAM_DEFAULT_MAX_VELOCITY + 2 * AXIS_U, 15000), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_RESTORE_DEFAULT_PARAMS, 1), ACCESS_OK);  // no mode: refused
    // The coil write was acknowledged, so the value 77 that is still there is what shows the
    // refusal.
    EXPECT_EQ(ReadRegister(REG_PARAM_PULSES_PER_MM + AXIS_Z), 77);

    ASSERT_TRUE(Enter(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, kParamPassword));
    ASSERT_EQ(WriteCoil(COIL_RESTORE_DEFAULT_PARAMS, 1), ACCESS_OK);
    EXPECT_EQ(ReadRegister(REG_PARAM_PULSES_PER_MM + AXIS_Z),
              ReadRegister(REG_PARAM_DEFAULT_PULSES_PER_MM + AXIS_Z));
    EXPECT_EQ(ReadRegister32(REG_PARAM_MAX_VELOCITY + 2 * AXIS_U), 15000);
    // The interpolation deceleration is restored from the default of the interpolation
    // acceleration.
    EXPECT_EQ(ReadRegister32(REG_PARAM_INTERP_DECELERATION),
              ReadRegister32(REG_PARAM_DEFAULT_INTERP_ACCELERATION));
    EXPECT_EQ(ReadRegister32(REG_PARAM_WORKPIECE_ZERO), 4242);  // outside the velocity group
}

// Covers the life of a setting: written, committed by a save coil, read back after a restart. The
// user and the factory settings have separate save coils, and the factory one is used inside
// factory mode.
TEST_F(ParamsTest, CommittedSetsAndPasswordsSurviveARestart)
{
    ASSERT_TRUE(Enter(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, kParamPassword));
    ASSERT_EQ(WriteRegister32(REG_PARAM_PARAM_PASSWORD, 4321), ACCESS_OK);
    ASSERT_EQ(WriteRegister32(REG_PARAM_JOG_STEP, 250), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_PARAM_HOME_AT_POWER_UP, 1), ACCESS_OK);
    // The user save is two coils, written one after the other.
    ASSERT_EQ(WriteCoil(COIL_END_USER_SAVE, 1), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_END_USER_SAVE_2, 1), ACCESS_OK);
    ASSERT_TRUE(Enter(COIL_ENTER_FACTORY, REPLY_FACTORY_ENTERED, kFactoryPassword));
    ASSERT_EQ(WriteRegister(REG_PARAM_HOME_MODE + AXIS_Y, 3), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_END_FACTORY_SAVE, 1), ACCESS_OK);
    // Written after the last save, so the restart must bring the old value back.
    ASSERT_EQ(WriteRegister32(REG_PARAM_ARC_RADIUS, 999), ACCESS_OK);  // never saved
    Leave();

    struct stat st;
    ASSERT_EQ(::stat((folder / "state").c_str(), &st), 0);
    // The mask removes the file type and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the file holds the passwords

    RestartSim();
    EXPECT_EQ(ReadRegister32(REG_PARAM_JOG_STEP), 250);
    EXPECT_EQ(ReadCoil(COIL_PARAM_HOME_AT_POWER_UP), 1);
    EXPECT_EQ(ReadRegister(REG_PARAM_HOME_MODE + AXIS_Y), 3);
    // The test does not rely on what the default radius is, just that the unsaved 999 is gone.
    EXPECT_NE(ReadRegister32(REG_PARAM_ARC_RADIUS), 999);
    // The changed password replaces the default across the restart, so the old one is refused and
    // 4321 is accepted.
    EXPECT_FALSE(Enter(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, kParamPassword));
    EXPECT_TRUE(Enter(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, 4321));
}

// A link planted where a temporary file might go is never followed: the save replaces the
// state file and leaves the link's target alone.
TEST_F(ParamsTest, ASaveFollowsNoPlantedLink)
{
    const std::string victim = folder / "victim";
    WriteFile(victim, "keep me\n");
    // Two likely names for a temporary file beside "state", both leading to the victim.
    for (const char* name : {"state.tmp", ".state.tmp"})
        ASSERT_EQ(::symlink(victim.c_str(), (folder / name).c_str()), 0);
    ASSERT_TRUE(Enter(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, kParamPassword));
    ASSERT_EQ(WriteRegister32(REG_PARAM_JOG_STEP, 250), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_END_USER_SAVE, 1), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_END_USER_SAVE_2, 1), ACCESS_OK);
    Leave();
    EXPECT_EQ(ReadLines(victim), std::vector<std::string>{"keep me"});
    struct stat st;
    // lstat looks at the entry itself where stat would follow a link, so S_ISREG proves that
    // "state" is a real file.
    ASSERT_EQ(::lstat((folder / "state").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::vector<std::string> lines = ReadLines(folder / "state");
    // Shows that the save did write the register. Without this an untouched victim would also fit
    // a save that did nothing.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "R 150 1234"), lines.end());
    // No temporary file is left behind.
    size_t files = 0;
    // is_regular_file follows links, so the planted ones would count as files if is_symlink did
    // not exclude them first.
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
        files += !entry.is_symlink() && entry.is_regular_file();
    EXPECT_EQ(files, 2u);  // the victim and the state
}

// Two rules together: where a password may be written, and in which mode a save takes effect. The
// last row of the table leaves the edit password at 1, and the checks after the loop build on
// that.
TEST_F(ParamsTest, PasswordsChangeOnlyInTheirModesAndSavesOutsideTheirModeCommitNothing)
{
    struct Case {
        uint16_t address;
        uint16_t coil;  // the mode entered first, 0 for none
        bool writable;
    };
    // The factory password stays locked even in parameter setting, where the edit password can be
    // written. Manual mode gives no right to either tested change.
    const Case cases[] = {
        {REG_PARAM_PARAM_PASSWORD, 0, false},
        {REG_PARAM_EDIT_PASSWORD, 0, false},
        {REG_PARAM_EDIT_PASSWORD, COIL_ENTER_MANUAL, false},
        {REG_PARAM_FACTORY_PASSWORD, COIL_ENTER_PARAMS, false},
        {REG_PARAM_EDIT_PASSWORD, COIL_ENTER_PARAMS, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.address) + " in mode " + std::to_string(c.coil));
        // A coil of 0 matches neither branch, so those rows write from standby.
        if (c.coil == COIL_ENTER_MANUAL) {
            ASSERT_TRUE(Enter(c.coil, REPLY_MANUAL_ENTERED));
        } else if (c.coil == COIL_ENTER_PARAMS) {
            ASSERT_TRUE(Enter(c.coil, REPLY_PARAMS_ENTERED, kParamPassword));
        }
        EXPECT_EQ(WriteRegister32(c.address, 1) == ACCESS_OK, c.writable);
        // A refused password write is a failed access, after which the link has to be opened again
        // before Leave can use it. The accepted row reconnects as well and keeps its new password.
        Connect();
        Leave();
    }
    // The edit password written in parameter setting counts at once, but without a save it
    // does not survive a restart; a save outside parameter setting commits nothing.
    EXPECT_TRUE(Enter(COIL_ENTER_EDIT, REPLY_EDIT_ENTERED, 1));
    Leave();
    // The panel is in standby here, so both coils are acknowledged and commit nothing.
    ASSERT_EQ(WriteCoil(COIL_END_USER_SAVE, 1), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_END_USER_SAVE_2, 1), ACCESS_OK);
    ASSERT_TRUE(Enter(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, kParamPassword));
    ASSERT_EQ(WriteCoil(COIL_END_FACTORY_SAVE, 1), ACCESS_OK);  // factory save needs factory mode
    Leave();
    RestartSim();
    // The password 1 lived in the registers alone, so the restart returns to the default.
    EXPECT_EQ(ReadRegister32(REG_PARAM_EDIT_PASSWORD), kEditPassword);
    EXPECT_EQ(ReadRegister32(REG_PARAM_PARAM_PASSWORD), kParamPassword);
}

// ---- Automatic run -------------------------------------------------------------------------

class AutoTest : public SimTest {
protected:
    // Programs run a hundred times faster, so that whole runs with several loops end within the
    // waiting time.
    void Configure(sim::Options& options) override { options.timeScale = 100.0; }

    // Runs the selected program to its end; automatic mode and the program number must be set
    // before. A failed ASSERT leaves this helper but not the calling test, which goes on with its
    // own checks.
    void RunAndWait()
    {
        ASSERT_EQ(WriteCoil(COIL_RUN, 1), ACCESS_OK);
        ASSERT_TRUE(Eventually([] { return ReadRegister(REG_STATE) == STATE_STANDBY; }));
    }
};

TEST_F(AutoTest, RunExecutesTheProgramAndCountsLoopsAndPieces)
{
    ASSERT_TRUE(Enter(COIL_ENTER_AUTO, REPLY_AUTO_ENTERED));
    ASSERT_EQ(WriteRegister(REG_AUTO_PROGRAM, 1), ACCESS_OK);
    ASSERT_EQ(WriteRegister32(REG_LOOPS_TO_RUN, 10), ACCESS_OK);
    // The program's own lines are the reference for the total and for the text of the line being
    // executed.
    const std::vector<std::string> lines = ReadLines(Flash("1.nc"));
    ASSERT_FALSE(lines.empty());
    ASSERT_EQ(WriteCoil(COIL_RUN, 1), ACCESS_OK);
    EXPECT_EQ(ReadRegister(REG_STATE), STATE_RUNNING);
    // While it runs, the executed line's text matches its number.
    ASSERT_TRUE(Eventually([] { return ReadRegister32(REG_EXECUTING_LINE_NUMBER) >= 5; }));
    const int32_t number = ReadRegister32(REG_EXECUTING_LINE_NUMBER);
    const std::string text = RegisterText(REG_EXECUTING_LINE_TEXT, REG_EXECUTING_LINE_TEXT_COUNT);
    // Number and text come from separate reads, and the run may advance between them. A mismatch
    // is therefore excused if the number has changed by now. Lines count from 1, hence number - 1,
    // and the text is compared with the first 32 characters of the line.
    EXPECT_TRUE(text == lines[static_cast<size_t>(number - 1)].substr(0, 32) ||
                ReadRegister32(REG_EXECUTING_LINE_NUMBER) != number)
        << text;
    EXPECT_EQ(ReadRegister32(REG_RUNNING_TOTAL_LINES), static_cast<int32_t>(lines.size()));
    ASSERT_TRUE(Eventually([] { return ReadRegister(REG_STATE) == STATE_STANDBY; }));
    EXPECT_EQ(ReadRegister32(REG_LOOPS_DONE), 10);
    EXPECT_EQ(ReadRegister32(REG_PIECES_DONE), 10);
    EXPECT_EQ(ReadRegister32(REG_STOP_REASON), sim::kStopNormal);
    ASSERT_EQ(PollAxisPositions(), ACCESS_OK);
    EXPECT_EQ(g_axisPositions[AXIS_Z], 500);  // the sample ends lifted at Z5
}

TEST_F(AutoTest, PauseHoldsAndRunResumesAndStopEndsByUser)
{
    ASSERT_TRUE(Enter(COIL_ENTER_AUTO, REPLY_AUTO_ENTERED));
    // Set inside the simulator without using the link. A thousand loops keep the program from
    // ending by itself before the pause and the stop.
    sim->SetRegister32(REG_LOOPS_TO_RUN, 1000);
    ASSERT_EQ(WriteCoil(COIL_RUN, 1), ACCESS_OK);
    // X must have left 0, so that the pause meets axes in motion.
    ASSERT_TRUE(
        Eventually([] { return PollAxisPositions() == ACCESS_OK && g_axisPositions[AXIS_X] > 0; }));
    ASSERT_EQ(WriteCoil(COIL_PAUSE, 1), ACCESS_OK);
    // The state changes as soon as the pause is answered, while the axes may still slow down; that
    // is why the test waits before it takes the positions to compare.
    EXPECT_EQ(ReadRegister(REG_STATE), STATE_PAUSED);
    // Held: after the deceleration the axes stand still.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(PollAxisPositions(), ACCESS_OK);
    int32_t held[4];
    std::copy(g_axisPositions, g_axisPositions + 4, held);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(PollAxisPositions(), ACCESS_OK);
    EXPECT_TRUE(std::equal(held, held + 4, g_axisPositions));
    // Other modes are refused while a program is paused.
    EXPECT_FALSE(Enter(COIL_ENTER_MANUAL, REPLY_MANUAL_ENTERED));
    EXPECT_EQ(ReadRegister(REG_REPLY), sim::kReplyBusy);
    ASSERT_TRUE(Enter(COIL_ENTER_AUTO, REPLY_AUTO_ENTERED));
    ASSERT_EQ(WriteCoil(COIL_RUN, 1), ACCESS_OK);
    EXPECT_EQ(ReadRegister(REG_STATE), STATE_RUNNING);
    ASSERT_EQ(WriteCoil(COIL_STOP, 1), ACCESS_OK);
    // A stop leads straight to standby, and the reason tells it apart from a program that reached
    // its end.
    EXPECT_EQ(ReadRegister(REG_STATE), STATE_STANDBY);
    EXPECT_EQ(ReadRegister32(REG_STOP_REASON), sim::kStopByUser);
}

TEST_F(AutoTest, ProblemsStopTheRunWithTheirReasonAndWarning)
{
    // The third line holds the code that must stop the run; the line after it would show up in the
    // line number if the run went on.
    WriteFile(Flash("40.nc"), "G90\nG01 X1\nG65 X2\nG01 X3\n");
    struct Case {
        uint16_t program;
        int32_t reason;
        uint16_t warning;
    };
    // Program 77 has no file, and program 40 is the one written above.
    const Case cases[] = {
        {77, sim::kStopErrorFileNumber, COIL_WARN_FILE_NOT_FOUND},
        {40, sim::kStopUnsupportedCode, COIL_WARN_GCODE_ERROR},
    };
    ASSERT_TRUE(Enter(COIL_ENTER_AUTO, REPLY_AUTO_ENTERED));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_EQ(WriteRegister(REG_AUTO_PROGRAM, c.program), ACCESS_OK);
        RunAndWait();
        EXPECT_EQ(ReadRegister32(REG_STOP_REASON), c.reason);
        ASSERT_EQ(PollWarnings(), ACCESS_OK);
        // The whole byte is compared, so in the second row the file warning of the first must be
        // gone.
        EXPECT_EQ(g_warningBits[0], 1u << (c.warning - COIL_WARNINGS));
    }
    // Program 40 ran last, and the line number stays on the line that stopped it.
    EXPECT_EQ(ReadRegister32(REG_EXECUTING_LINE_NUMBER), 3);
    // A move towards an active end-limit input stops the run.
    WriteFile(Flash("42.nc"), "G90\nG01 Y-1\nG01 X50\nG01 Y-2\n");
    sim->SetInput(COIL_PLUS_LIMIT_INPUTS + AXIS_X, true);
    ASSERT_EQ(WriteRegister(REG_AUTO_PROGRAM, 42), ACCESS_OK);
    RunAndWait();
    EXPECT_EQ(ReadRegister32(REG_EXECUTING_LINE_NUMBER), 3);
    EXPECT_EQ(ReadRegister32(REG_STOP_REASON), sim::kStopEndLimit);
}

// The NT run comes first because output 1 is on after a normal run, which would hide whether the
// NT run had switched it. It does not count a piece either.
TEST_F(AutoTest, OutputsSwitchInARunButNotInAnNtRun)
{
    WriteFile(Flash("41.nc"), "M07\nM09\nG04 P0.1\nM10\n");
    ASSERT_TRUE(Enter(COIL_ENTER_AUTO, REPLY_AUTO_ENTERED));
    ASSERT_EQ(WriteRegister(REG_AUTO_PROGRAM, 41), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_NT_RUN, 1), ACCESS_OK);
    ASSERT_TRUE(Eventually([] { return ReadRegister(REG_STATE) == STATE_STANDBY; }));
    EXPECT_EQ(ReadCoil(COIL_OUTPUT(1)), 0);
    EXPECT_EQ(ReadRegister32(REG_PIECES_DONE), 0);
    // The same program in a normal run leaves output 1 on and output 2 off and counts one piece.
    RunAndWait();
    EXPECT_EQ(ReadCoil(COIL_OUTPUT(1)), 1);
    EXPECT_EQ(ReadCoil(COIL_OUTPUT(2)), 0);
    EXPECT_EQ(ReadRegister32(REG_PIECES_DONE), 1);
}

// Real time gives the test enough readings along each arc to see its shape.
class ArcTest : public SimTest {
    void Configure(sim::Options& options) override { options.timeScale = 1.0; }
};

TEST_F(ArcTest, ArcsRunRoundTheirCentreInTheirDirection)
{
    // Two half circles of radius 10 around X10 Y0: from the origin to X20 and back. In hundredths
    // the centre is at 1000, 0.
    WriteFile(Flash("43.nc"), "G90\nG02 X20 Y0 R10 F1200\nG02 X0 Y0 R10\n");
    ASSERT_TRUE(Enter(COIL_ENTER_AUTO, REPLY_AUTO_ENTERED));
    ASSERT_EQ(WriteRegister(REG_AUTO_PROGRAM, 43), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_RUN, 1), ACCESS_OK);
    int32_t top = 0, bottom = 0;
    // The condition reads the simulator's registers directly, which gives more samples than
    // polling over the link, and ends when the state returns to standby.
    ASSERT_TRUE(sim->WaitFor(
        [&] {
            // X and Y are read one after the other: a pair counts only when a second reading of
            // both finds them unchanged, so no motion tick fell between them.
            const int32_t y = sim->Register32(REG_AXIS_POSITION(AXIS_Y));
            const int32_t x = sim->Register32(REG_AXIS_POSITION(AXIS_X));
            const bool samePair = sim->Register32(REG_AXIS_POSITION(AXIS_Y)) == y &&
                                  sim->Register32(REG_AXIS_POSITION(AXIS_X)) == x;
            top = std::max(top, y);
            bottom = std::min(bottom, y);
            if (samePair) {
                // Distance from the centre, with 2 hundredths left for rounding. On a straight
                // line from X0 to X20 this would hold as well, so the top and bottom checks below
                // are needed too.
                EXPECT_LE(std::hypot(x - 1000, y), 1000 + 2);  // on the circle, never outside it
            }
            return sim->Register(REG_STATE) == STATE_STANDBY;
        },
        kWaitMs));
    // The limit is 900 and not the full 1000, because the readings may miss the highest point of
    // the arc.
    EXPECT_GE(top, 900);      // clockwise from the left point passes over the top
    EXPECT_LE(bottom, -900);  // and back from the right point under the bottom
    EXPECT_EQ(sim->Register32(REG_AXIS_POSITION(AXIS_X)), 0);
    EXPECT_EQ(sim->Register32(REG_STOP_REASON), sim::kStopNormal);
}

// ---- Viewing ----------------------------------------------------------------------------

class ViewTest : public SimTest {
protected:
    // Each line of the program carries its own number as the X value, so a wrong line in the
    // window shows at once.
    void SetUp() override
    {
        SimTest::SetUp();
        std::string text;
        for (int i = 1; i <= 25; ++i)
            text += "G01 X" + std::to_string(i) + "\n";
        WriteFile(Flash("50.nc"), text);
        ASSERT_EQ(WriteRegister(REG_PROGRAM_NUMBER, 50), ACCESS_OK);
        ASSERT_TRUE(Enter(COIL_ENTER_VIEW, REPLY_VIEW_ENTERED));
    }
    // Text of one window line; j counts from 0 at the top, and the tests use up to 9 for the
    // tenth.
    std::string Window(int j)
    {
        return RegisterText(REG_LINE_WINDOW_LINE(j), REG_LINE_WINDOW_LINE_COUNT);
    }
};

TEST_F(ViewTest, WindowAndCountersFollowLinePageAndJump)
{
    EXPECT_EQ(ReadRegister32(REG_TOTAL_LINES), 25);
    EXPECT_EQ(ReadRegister32(REG_CURRENT_LINE), 1);
    // A window line is a mark for the current line, the number right-aligned in four characters,
    // and the program text.
    EXPECT_EQ(Window(0), ">   1 G01 X1");
    EXPECT_EQ(Window(9), "   10 G01 X10");
    struct Step {
        uint16_t coil;
        int32_t jump;
        int32_t current;
        std::string first;
    };
    const Step steps[] = {
        {COIL_NEXT_LINE, 0, 2, "    1 G01 X1"},
        {COIL_NEXT_PAGE, 0, 11, ">  11 G01 X11"},
        {COIL_NEXT_PAGE, 0, 21, ">  21 G01 X21"},
        {COIL_NEXT_PAGE, 0, 21, ">  21 G01 X21"},  // no page beyond the end
        {COIL_PREVIOUS_LINE, 0, 20, ">  20 G01 X20"},
        {COIL_PREVIOUS_PAGE, 0, 10, ">  10 G01 X10"},
        {COIL_JUMP_TO_LINE, 7, 7, ">   7 G01 X7"},
        {COIL_JUMP_TO_LINE, 99, 25, "   16 G01 X16"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.coil) + " to " + std::to_string(s.current));
        // The jump coil reads its target from the register, so that is written first. A target of
        // 99 is brought down to the last line, 25.
        if (s.coil == COIL_JUMP_TO_LINE) {
            ASSERT_EQ(WriteRegister32(REG_JUMP_LINE, s.jump), ACCESS_OK);
        }
        ASSERT_EQ(WriteCoil(s.coil, 1), ACCESS_OK);
        EXPECT_EQ(ReadRegister32(REG_CURRENT_LINE), s.current);
        EXPECT_EQ(Window(0), s.first);
    }
    EXPECT_EQ(Window(9), ">  25 G01 X25");
    // Viewing changes nothing.
    ASSERT_EQ(WriteCoil(COIL_DELETE_LINE, 1), ACCESS_OK);
    // The delete coil is acknowledged in view mode, so the file has to be counted to see that it
    // had no effect.
    EXPECT_EQ(ReadLines(Flash("50.nc")).size(), 25u);
}

// ---- Editing ----------------------------------------------------------------------------

class EditTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        WriteFile(Flash("60.nc"), "G90\nN50 G01 X40 Y0 F1200 ; cut\nG00 Z5\nM30\n");
        ASSERT_EQ(WriteRegister(REG_PROGRAM_NUMBER, 60), ACCESS_OK);
        ASSERT_TRUE(Enter(COIL_ENTER_EDIT, REPLY_EDIT_ENTERED, kEditPassword));
        ASSERT_EQ(WriteRegister32(REG_JUMP_LINE, 2), ACCESS_OK);
        ASSERT_EQ(WriteCoil(COIL_JUMP_TO_LINE, 1), ACCESS_OK);
    }
    // Codes of the six fields: 1 to 4 are X, Y, Z and U, 5 is R, 8 is F, and 0 is a blank field.
    std::vector<uint16_t> Letters()
    {
        std::vector<uint16_t> codes(6);
        ReadRegisters(REG_LINE_FIELD_LETTERS, 6, codes.data());
        return codes;
    }
    // Writes the edited line to the program file; until then the changes are in the registers
    // alone.
    void Store() { ASSERT_EQ(WriteCoil(COIL_STORE_LINE, 1), ACCESS_OK); }
};

TEST_F(EditTest, TheEditedLineIsSplitIntoFields)
{
    // This is the N number written in the line, not its position, which is 2.
    EXPECT_EQ(ReadRegister32(REG_LINE_NUMBER), 50);
    EXPECT_EQ(RegisterText(REG_LINE_COMMAND_WORD, REG_LINE_COMMAND_WORD_COUNT), "G01");
    EXPECT_EQ(Letters(), (std::vector<uint16_t>{1, 2, 3, 4, 8, 0}));  // X Y Z U F blank
    EXPECT_EQ(ReadRegister32(REG_LINE_FIELD_VALUE(0)), 4000);
    // The feed is held in hundredths like the coordinates, so F1200 reads as 120000.
    EXPECT_EQ(ReadRegister32(REG_LINE_FIELD_VALUE(4)), 120000);
    uint8_t flags = 0;
    ASSERT_EQ(ReadBits(COIL_LINE_FIELD_FLAGS, COIL_LINE_FIELD_COUNT, &flags), ACCESS_OK);
    // Bit n belongs to field n: 0x13 has bits 0, 1 and 4 set, the places of X, Y and F in the
    // letters above.
    EXPECT_EQ(flags, 0x13);  // X, Y and F are written in the line
    EXPECT_EQ(ReadCoil(COIL_LINE_NEW), 0);
    EXPECT_EQ(ReadRegister32(REG_TOTAL_LINES), 4);
    EXPECT_EQ(ReadRegister32(REG_CURRENT_LINE), 2);
}

// A field's flag decides whether it is written: setting it adds Z, clearing it removes Y whatever
// its value. Numbers come back in their shortest form, 4550 as X45.5, and the comment at the end
// is kept.
TEST_F(EditTest, StoreWritesTheLineBackKeepingWhatHasNoField)
{
    ASSERT_EQ(WriteRegister32(REG_LINE_FIELD_VALUE(0), 4550), ACCESS_OK);
    ASSERT_EQ(WriteRegister32(REG_LINE_FIELD_VALUE(2), -105), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_LINE_FIELD_FLAGS + 2, 1), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_LINE_FIELD_FLAGS + 1, 0), ACCESS_OK);
    ASSERT_EQ(WriteRegister32(REG_LINE_NUMBER, 55), ACCESS_OK);
    Store();
    EXPECT_EQ(ReadLines(Flash("60.nc"))[1], "N55 G01 X45.5 Z-1.05 F1200 ; cut");
}

TEST_F(EditTest, CommandWordChangesReFitTheFields)
{
    // Two characters share a register with the first in the low byte: G is 0x47 and 0 is 0x30,
    // which gives 0x3047.
    const uint16_t g00[2] = {0x3047, 0x0030};  // "G00"
    ASSERT_EQ(WriteRegisters(REG_LINE_COMMAND_WORD, 2, g00), ACCESS_OK);
    // G00 has no feed field, so the place that held F is blank.
    EXPECT_EQ(Letters(), (std::vector<uint16_t>{1, 2, 3, 4, 0, 0}));
    EXPECT_EQ(ReadRegister32(REG_LINE_FIELD_VALUE(0)), 4000);        // X kept by its letter
    ASSERT_EQ(WriteCoil(COIL_PREVIOUS_COMMAND_WORD, 1), ACCESS_OK);  // wraps to the last word
    // The first of the three steps returns from the last word to G00; the next two lead over G01
    // to G02.
    ASSERT_EQ(WriteCoil(COIL_NEXT_COMMAND_WORD, 1), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_NEXT_COMMAND_WORD, 1), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_NEXT_COMMAND_WORD, 1), ACCESS_OK);
    EXPECT_EQ(RegisterText(REG_LINE_COMMAND_WORD, REG_LINE_COMMAND_WORD_COUNT), "G02");
    EXPECT_EQ(Letters(), (std::vector<uint16_t>{1, 2, 3, 4, 5, 8}));  // X Y Z U R F
    Store();
    // The feed survived the time under G00, where it had no field. R has a field now but is not
    // written, as its flag was not set.
    EXPECT_EQ(ReadLines(Flash("60.nc"))[1], "N50 G02 X40 Y0 F1200 ; cut");  // F came back
}

TEST_F(EditTest, InsertShowsNewUntilStoredAndDeleteRemovesLinesOrARange)
{
    ASSERT_EQ(WriteCoil(COIL_INSERT_LINE, 1), ACCESS_OK);
    EXPECT_EQ(ReadCoil(COIL_LINE_NEW), 1);
    EXPECT_EQ(ReadRegister32(REG_CURRENT_LINE), 3);
    EXPECT_EQ(ReadRegister32(REG_TOTAL_LINES), 5);
    EXPECT_EQ(ReadLines(Flash("60.nc")).size(), 4u);  // nothing written before the store
    // The value and its flag are both needed; the fields left unflagged stay out, so the line
    // becomes "G01 Y7".
    ASSERT_EQ(WriteRegister32(REG_LINE_FIELD_VALUE(1), 700), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_LINE_FIELD_FLAGS + 1, 1), ACCESS_OK);
    Store();
    EXPECT_EQ(ReadCoil(COIL_LINE_NEW), 0);
    EXPECT_EQ(
        ReadLines(Flash("60.nc")),
        (std::vector<std::string>{"G90", "N50 G01 X40 Y0 F1200 ; cut", "G01 Y7", "G00 Z5", "M30"}));

    // No range has been written yet, so the coil deletes the current line.
    ASSERT_EQ(WriteCoil(COIL_DELETE_LINE, 1), ACCESS_OK);  // the current line, 3
    EXPECT_EQ(ReadLines(Flash("60.nc")).size(), 4u);
    EXPECT_EQ(ReadLines(Flash("60.nc"))[2], "G00 Z5");
    ASSERT_EQ(WriteRegister32(REG_DELETE_FIRST, 1), ACCESS_OK);
    ASSERT_EQ(WriteRegister32(REG_DELETE_LAST, 2), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_DELETE_LINE, 1), ACCESS_OK);
    EXPECT_EQ(ReadLines(Flash("60.nc")), (std::vector<std::string>{"G00 Z5", "M30"}));
    EXPECT_EQ(ReadRegister32(REG_TOTAL_LINES), 2);
    // A range beyond the program deletes nothing.
    ASSERT_EQ(WriteRegister32(REG_DELETE_FIRST, 2), ACCESS_OK);
    // First 2 lies after last 1. The command must not fall back to deleting the current line in
    // this case.
    ASSERT_EQ(WriteRegister32(REG_DELETE_LAST, 1), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_DELETE_LINE, 1), ACCESS_OK);
    EXPECT_EQ(ReadLines(Flash("60.nc")).size(), 2u);
}

TEST_F(EditTest, PositionMovesToTheLineAndJogTeachesItsField)
{
    // While editing, this coil moves to the coordinates of the edited line, X40 or 4000, and needs
    // no manual target.
    ASSERT_EQ(WriteCoil(COIL_MOVE_TO_TARGET, 1), ACCESS_OK);
    ASSERT_TRUE(Eventually(
        [] { return PollAxisPositions() == ACCESS_OK && g_axisPositions[AXIS_X] == 4000; }));
    ASSERT_EQ(WriteCoil(COIL_JOG_Y_PLUS, 1), ACCESS_OK);
    ASSERT_TRUE(Eventually(
        [] { return PollAxisPositions() == ACCESS_OK && g_axisPositions[AXIS_Y] > 300; }));
    ASSERT_EQ(WriteCoil(COIL_JOG_Y_PLUS, 0), ACCESS_OK);
    // The axis may still slow down after the release, so field and position are compared until
    // they agree. The condition above 300 keeps an equal pair of zeros from passing.
    ASSERT_TRUE(Eventually([] {
        PollAxisPositions();
        return ReadRegister32(REG_LINE_FIELD_VALUE(1)) == g_axisPositions[AXIS_Y] &&
               g_axisPositions[AXIS_Y] > 300;
    }));
}

// Deleting works from standby, without entering the edit mode, and takes the password from the
// argument register. The coil write is acknowledged in both cases, so the file's existence shows
// the outcome.
TEST_F(EditTest, DeleteProgramNeedsTheEditPassword)
{
    Leave();
    ASSERT_EQ(WriteRegister(REG_PROGRAM_NUMBER, 60), ACCESS_OK);
    ASSERT_EQ(WriteRegister32(REG_COMMAND_ARGUMENT, kEditPassword + 1), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_DELETE_PROGRAM, 1), ACCESS_OK);
    EXPECT_TRUE(std::filesystem::exists(Flash("60.nc")));
    ASSERT_EQ(WriteRegister32(REG_COMMAND_ARGUMENT, kEditPassword), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_DELETE_PROGRAM, 1), ACCESS_OK);
    EXPECT_FALSE(std::filesystem::exists(Flash("60.nc")));
}

TEST_F(EditTest, EditingANewProgramNumberCreatesItOnStore)
{
    Leave();
    ASSERT_EQ(WriteRegister(REG_PROGRAM_NUMBER, 61), ACCESS_OK);
    ASSERT_TRUE(Enter(COIL_ENTER_EDIT, REPLY_EDIT_ENTERED, kEditPassword));
    // Unlike viewing, editing accepts a number without a file and shows an empty program.
    EXPECT_EQ(ReadRegister32(REG_TOTAL_LINES), 0);
    ASSERT_EQ(WriteCoil(COIL_INSERT_LINE, 1), ACCESS_OK);
    ASSERT_EQ(WriteRegister32(REG_LINE_FIELD_VALUE(0), 100), ACCESS_OK);
    // The first flag coil belongs to field 0, the X value.
    ASSERT_EQ(WriteCoil(COIL_LINE_FIELD_FLAGS, 1), ACCESS_OK);
    Store();
    EXPECT_EQ(ReadLines(Flash("61.nc")), std::vector<std::string>{"G01 X1"});
}

// ---- File settings --------------------------------------------------------------------------

class FileSettingTest : public SimTest {
protected:
    void Configure(sim::Options& options) override { options.timeScale = 100.0; }
};

TEST_F(FileSettingTest, SaveKeepsTheSettingsAndTheRunUsesTheArray)
{
    WriteFile(Flash("70.nc"), "G90\nG00 X1 Y1\n");
    ASSERT_EQ(WriteRegister(REG_PROGRAM_NUMBER, 70), ACCESS_OK);
    ASSERT_TRUE(Enter(COIL_ENTER_FILE_SETTING, REPLY_FILE_SETTING_ENTERED, kEditPassword));
    // A program without saved settings starts with one row.
    EXPECT_EQ(ReadRegister(REG_ARRAY_ROWS), 1);
    // Low word first for the four axes, so the origin is X 1000 and Y 2000.
    const uint16_t origin[8] = {1000, 0, 2000, 0, 0, 0, 0, 0};
    ASSERT_EQ(WriteRegisters(REG_FILE_ORIGIN, 8, origin), ACCESS_OK);
    ASSERT_EQ(WriteRegister(REG_ARRAY_ROWS, 2), ACCESS_OK);
    ASSERT_EQ(WriteRegister(REG_ARRAY_COLUMNS, 3), ACCESS_OK);
    ASSERT_EQ(WriteRegister32(REG_ARRAY_ROW_OFFSET, 5000), ACCESS_OK);
    // -70000 does not fit 16 bits, so this value is lost unless both words are stored.
    ASSERT_EQ(WriteRegister32(REG_ARRAY_COLUMN_OFFSET, -70000), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_INDEPENDENT_ORIGIN, 1), ACCESS_OK);
    // The first character of each pair is in the low byte, and zeros fill the rest of the text.
    const uint16_t text[6] = {0x6150, 0x7472, 0x4120, 0, 0, 0};  // "Part A"
    ASSERT_EQ(WriteRegisters(REG_FILE_TEXT, 6, text), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_STORE_FILE_SETTINGS, 1), ACCESS_OK);
    Leave();
    // After the restart the settings can come from storage alone, not from the registers just
    // written.
    RestartSim();

    ASSERT_EQ(WriteRegister(REG_PROGRAM_NUMBER, 70), ACCESS_OK);
    ASSERT_TRUE(Enter(COIL_ENTER_FILE_SETTING, REPLY_FILE_SETTING_ENTERED, kEditPassword));
    EXPECT_EQ(ReadRegister32(REG_FILE_ORIGIN_AXIS(AXIS_Y)), 2000);
    EXPECT_EQ(ReadRegister(REG_ARRAY_COLUMNS), 3);
    EXPECT_EQ(ReadRegister32(REG_ARRAY_COLUMN_OFFSET), -70000);
    EXPECT_EQ(ReadCoil(COIL_INDEPENDENT_ORIGIN), 1);
    // This option was not set, so the save must not switch it on.
    EXPECT_EQ(ReadCoil(COIL_ARRAY_COLUMN_FIRST), 0);
    EXPECT_EQ(RegisterText(REG_FILE_TEXT, REG_FILE_TEXT_COUNT), "Part A");
    Leave();

    ASSERT_TRUE(Enter(COIL_ENTER_AUTO, REPLY_AUTO_ENTERED));
    ASSERT_EQ(WriteRegister(REG_AUTO_PROGRAM, 70), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_RUN, 1), ACCESS_OK);
    ASSERT_TRUE(Eventually([] { return ReadRegister(REG_STATE) == STATE_STANDBY; }));
    // Two rows of three columns make 6 pieces in a single run.
    EXPECT_EQ(ReadRegister32(REG_PIECES_DONE), 6);
    ASSERT_EQ(PollAxisPositions(), ACCESS_OK);
    // Last cell: row 1, column 2, from the file's own origin.
    EXPECT_EQ(g_axisPositions[AXIS_X], 1000 + 100 - 2 * 70000);
    EXPECT_EQ(g_axisPositions[AXIS_Y], 2000 + 100 + 5000);
}

// In file setting the move coil goes to the file's origin, and a jog writes the reached position
// back into it, as editing does with the fields of a line.
TEST_F(FileSettingTest, PositionMovesToTheOriginAndJogTeachesIt)
{
    ASSERT_EQ(WriteRegister(REG_PROGRAM_NUMBER, 1), ACCESS_OK);
    ASSERT_TRUE(Enter(COIL_ENTER_FILE_SETTING, REPLY_FILE_SETTING_ENTERED, kEditPassword));
    ASSERT_EQ(WriteRegister32(REG_FILE_ORIGIN_AXIS(AXIS_U), -450), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_MOVE_TO_TARGET, 1), ACCESS_OK);
    ASSERT_TRUE(Eventually(
        [] { return PollAxisPositions() == ACCESS_OK && g_axisPositions[AXIS_U] == -450; }));
    ASSERT_EQ(WriteCoil(COIL_JOG_X_PLUS, 1), ACCESS_OK);
    ASSERT_TRUE(Eventually(
        [] { return PollAxisPositions() == ACCESS_OK && g_axisPositions[AXIS_X] > 200; }));
    ASSERT_EQ(WriteCoil(COIL_JOG_X_PLUS, 0), ACCESS_OK);
    // Equality alone would hold with both at 0, so the position must also lie beyond 200.
    ASSERT_TRUE(Eventually([] {
        PollAxisPositions();
        return ReadRegister32(REG_FILE_ORIGIN_AXIS(AXIS_X)) == g_axisPositions[AXIS_X] &&
               g_axisPositions[AXIS_X] > 200;
    }));
}

// ---- USB disk -----------------------------------------------------------------------------

class TransferTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ASSERT_TRUE(Enter(COIL_ENTER_TRANSFER, REPLY_TRANSFER_ENTERED, kParamPassword));
    }
    // The block is read in one access, so its values belong to the same moment. EXPECT is used
    // because ASSERT cannot leave a function that returns a value.
    std::vector<uint16_t> Report()
    {
        std::vector<uint16_t> block(REG_TRANSFER_REPORT_COUNT);
        EXPECT_EQ(ReadRegisters(REG_TRANSFER_REPORT, REG_TRANSFER_REPORT_COUNT, block.data()),
                  ACCESS_OK);
        return block;
    }
    // Takes a register address and turns it into an index, so reg must lie inside the report
    // block; the vector does not check it.
    static uint16_t At(const std::vector<uint16_t>& block, uint16_t reg)
    {
        return block[reg - REG_TRANSFER_REPORT];
    }
};

TEST_F(TransferTest, MountLookUpAndCopyBothWays)
{
    EXPECT_EQ(At(Report(), REG_USB_MOUNTED), 0);
    WriteFile(folder / "usb/9.nc", "G00 X1\nG00 X2\nM30\n");
    ASSERT_EQ(WriteRegister(REG_USB_FILE_NUMBER, 9), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_LOOK_UP_USB_FILE, 1), ACCESS_OK);
    EXPECT_EQ(At(Report(), REG_USB_FILE_EXISTS), 0);  // not mounted yet
    ASSERT_EQ(WriteCoil(COIL_MOUNT_USB, 1), ACCESS_OK);
    // The earlier look-up found nothing without the disk, so it has to be repeated after mounting.
    ASSERT_EQ(WriteCoil(COIL_LOOK_UP_USB_FILE, 1), ACCESS_OK);
    std::vector<uint16_t> report = Report();
    EXPECT_EQ(At(report, REG_USB_MOUNTED), 1);
    EXPECT_NE(At(report, REG_USB_FILE_EXISTS), 0);
    // Two lines of 7 bytes and one of 4, line ends included, make 18.
    EXPECT_EQ(At(report, REG_USB_FILE_SIZE), 18);
    EXPECT_EQ(At(report, REG_USB_FILE_LINES), 3);

    // The copy uses the USB file number and also fills in the flash side of the report, without a
    // separate look-up.
    ASSERT_EQ(WriteCoil(COIL_COPY_USB_TO_FLASH, 1), ACCESS_OK);
    EXPECT_EQ(ReadLines(Flash("9.nc")), ReadLines(folder / "usb/9.nc"));
    report = Report();
    EXPECT_EQ(At(report, REG_FLASH_FILE_NUMBER), 9);
    EXPECT_NE(At(report, REG_FLASH_FILE_EXISTS), 0);
    EXPECT_EQ(At(report, REG_FLASH_FILE_LINES), 3);

    ASSERT_EQ(WriteRegister(REG_FLASH_FILE_NUMBER, 2), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_LOOK_UP_FLASH_FILE, 1), ACCESS_OK);
    EXPECT_EQ(ReadRegister32(REG_FLASH_FILE_SIZE),
              static_cast<int32_t>(std::filesystem::file_size(Flash("2.nc"))));
    // This direction takes its number from the flash register, where 2 was written, and not from
    // the USB one, which still holds 9.
    ASSERT_EQ(WriteCoil(COIL_COPY_FLASH_TO_USB, 1), ACCESS_OK);
    EXPECT_EQ(ReadLines(folder / "usb/2.nc"), ReadLines(Flash("2.nc")));
    // A missing file is reported as such.
    ASSERT_EQ(WriteRegister(REG_FLASH_FILE_NUMBER, 300), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_LOOK_UP_FLASH_FILE, 1), ACCESS_OK);
    report = Report();
    // The report still held the data of program 2, so a failed look-up has to clear the size too.
    EXPECT_EQ(At(report, REG_FLASH_FILE_EXISTS), 0);
    EXPECT_EQ(At(report, REG_FLASH_FILE_SIZE), 0);
}

TEST_F(TransferTest, FactorySettingsGoToTheDiskWithoutPasswordsAndComeBack)
{
    // Every test of this class starts in transfer mode, which must end before parameter setting
    // and then factory settings are entered.
    Leave();
    ASSERT_TRUE(Enter(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, kParamPassword));
    ASSERT_TRUE(Enter(COIL_ENTER_FACTORY, REPLY_FACTORY_ENTERED, kFactoryPassword));
    ASSERT_EQ(WriteRegister32(REG_PARAM_VELOCITY_RANGE, 6000), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_PARAM_S_PROFILE + AXIS_U, 1), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_FACTORY_TO_USB, 1), ACCESS_OK);
    std::ifstream in(folder / "usb/factory.par");
    std::stringstream content;
    content << in.rdbuf();
    // An empty file would pass the three searches below without proving anything.
    ASSERT_FALSE(content.str().empty());
    // Lines of the file start with R and a register address. The blank after the number keeps a
    // longer address with the same digits from matching.
    EXPECT_EQ(content.str().find("R 148 "), std::string::npos);
    EXPECT_EQ(content.str().find("R 150 "), std::string::npos);
    EXPECT_EQ(content.str().find("R 236 "), std::string::npos);

    // Both values are changed before loading, so finding the old ones again proves that they came
    // from the disk.
    ASSERT_EQ(WriteRegister32(REG_PARAM_VELOCITY_RANGE, 1), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_PARAM_S_PROFILE + AXIS_U, 0), ACCESS_OK);
    ASSERT_EQ(WriteCoil(COIL_FACTORY_FROM_USB, 1), ACCESS_OK);
    EXPECT_EQ(ReadRegister32(REG_PARAM_VELOCITY_RANGE), 6000);
    EXPECT_EQ(ReadCoil(COIL_PARAM_S_PROFILE + AXIS_U), 1);
}

// ---- Faults, as the panel's side sees them -------------------------------------------------

using FaultTest = SimTest;

TEST_F(FaultTest, EachFaultFailsOneTransactionAndTheLinkRecovers)
{
    // arm prepares one fault in the simulator, and disarm brings it back to a condition in which a
    // new connection can work.
    struct Case {
        const char* name;
        std::function<void(sim::Simulator&)> arm;
        std::function<void(sim::Simulator&)> disarm;
    };
    const Case cases[] = {
        {"drop", [](sim::Simulator& s) { s.DropResponses(1); }, [](sim::Simulator&) {}},
        {"corrupt", [](sim::Simulator& s) { s.CorruptNextResponse(); }, [](sim::Simulator&) {}},
        {"late",
         [](sim::Simulator& s) {
             // The answer comes 300 ms after the panel has given up waiting, so that it is really
             // late and not just slow.
             s.DelayNextResponses(1, static_cast<int>(LINK_TIMEOUT_MS) + 300);
         },
         [](sim::Simulator& s) {  // the late answer has gone out before the link is reopened
             // Two log entries mean the request and its late answer. Connecting before the answer
             // is out could let it be taken for the reply to the next request.
             s.WaitFor([&s] { return s.Log().size() >= 2; }, 5000);
         }},
        {"silent", [](sim::Simulator& s) { s.SetSilent(true); },
         [](sim::Simulator& s) { s.SetSilent(false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The late case counts log entries, so those of earlier rows must be gone.
        sim->ClearLog();
        c.arm(*sim);
        const int status = ReadRegisters(REG_STATE, 1, &g_status);
        // The faults may give different codes, so the test asks for one in the range of the link
        // errors and not for an exact one.
        EXPECT_TRUE(status >= MB_ERR_ARGUMENT && status <= MB_ERR_FUNCTION) << status;
        EXPECT_EQ(g_connected, 0);
        c.disarm(*sim);
        Connect();
        EXPECT_EQ(PollFirmwareVersion(), ACCESS_OK);
        EXPECT_EQ(g_firmwareVersion, sim::kDefaultFirmwareVersion);
    }
}

// Both counts are used up in turn: the first response is dropped, the second is corrupted, and
// later ones are whole but followed by noise.
class FaultOptionsTest : public SimTest {
    void Configure(sim::Options& options) override
    {
        options.dropResponses = 1;
        options.corruptResponses = 1;  // the second response, the first being dropped
        options.noise = true;
    }
    // The fixture connects without a transaction; the faults meet the first two.
};

TEST_F(FaultOptionsTest, FaultsArmedAtStartMeetTheFirstResponsesAndNoiseFollowsEachOne)
{
    // A dropped response leaves the panel waiting until its timeout.
    EXPECT_EQ(PollStatus(), MB_ERR_TIMEOUT);
    Connect();
    EXPECT_NE(PollStatus(), ACCESS_OK);
    for (int i = 0; i < 5; ++i) {
        Connect();
        ASSERT_EQ(PollFirmwareVersion(), ACCESS_OK);
        EXPECT_EQ(g_firmwareVersion, sim::kDefaultFirmwareVersion);
    }
    size_t noise = 0;
    // Genuine responses begin with the slave address 8, so entries from the simulator with another
    // first byte are noise.
    for (const sim::LogEntry& e : sim->Log())
        noise += !e.fromMaster && e.bytes[0] != 8;
    // The five good answers of the loop account for at least this many.
    EXPECT_GE(noise, 5u);
}

TEST_F(FaultTest, NoiseBetweenFramesIsLoggedAndHarmless)
{
    sim->ClearLog();
    // Bytes that are no slave address: the panel's parser drops them one by one.
    sim->SendNoise({0x55, 0xAA, 0x00, 0xFF, 0x07});
    // The noise is logged first, and the short wait after it lets the bytes reach the panel's side
    // before the request goes out.
    ASSERT_TRUE(Eventually([this] { return !sim->Log().empty(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(PollFirmwareVersion(), ACCESS_OK);
    EXPECT_EQ(g_firmwareVersion, sim::kDefaultFirmwareVersion);
    const std::vector<sim::LogEntry> log = sim->Log();
    // Noise, request and response make three entries at least.
    ASSERT_GE(log.size(), 3u);
    EXPECT_FALSE(log[0].fromMaster);
    EXPECT_EQ(log[0].bytes, (std::vector<uint8_t>{0x55, 0xAA, 0x00, 0xFF, 0x07}));
}

TEST_F(FaultTest, ClosingTheLineFailsTheNextAccessAndReopeningRestoresIt)
{
    sim->CloseLine();
    // Any failure is accepted here; what counts is that the link is marked as lost.
    EXPECT_NE(PollStatus(), ACCESS_OK);
    EXPECT_EQ(g_connected, 0);
    std::string error;
    // The error text is filled in for the failure message, should the line not reopen.
    ASSERT_TRUE(sim->ReopenLine(&error)) << error;
    Connect();
    EXPECT_EQ(PollStatus(), ACCESS_OK);
    EXPECT_EQ(g_status, STATE_STANDBY);
}

TEST_F(FaultTest, TheLogHoldsEveryRequestAndResponseExactly)
{
    sim->ClearLog();
    ASSERT_EQ(WriteCoil(COIL_OUTPUT(1), 1), ACCESS_OK);
    ASSERT_EQ(PollFirmwareVersion(), ACCESS_OK);
    const std::vector<sim::LogEntry> log = sim->Log();
    // Two transactions with a request and a response each.
    ASSERT_EQ(log.size(), 4u);
    // Slave 8, function 5, coil 0x0080, then 0xFF00, which Modbus uses for on, and the CRC with
    // its low byte first.
    EXPECT_EQ(log[0].bytes, (std::vector<uint8_t>{0x08, 0x05, 0x00, 0x80, 0xFF, 0x00, 0x8D, 0x4B}));
    EXPECT_TRUE(log[0].fromMaster);
    EXPECT_EQ(log[1].bytes, log[0].bytes);  // a coil write is echoed
    EXPECT_FALSE(log[1].fromMaster);
    // Four data bytes hold two registers, low word first: 0x0067 and 0x0000 give version 103.
    EXPECT_EQ(log[3].bytes,
              (std::vector<uint8_t>{0x08, 0x03, 0x04, 0x00, 0x67, 0x00, 0x00, 0xD2, 0xEC}));
    const std::vector<sim::Request> requests = sim->Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].function, MB_FC_WRITE_SINGLE_COIL);
    EXPECT_EQ(requests[0].address, COIL_OUTPUT(1));
    // The request list holds the decoded coil value 1, where the raw frame has 0xFF00.
    EXPECT_EQ(requests[0].values, std::vector<uint16_t>{1});
    EXPECT_EQ(requests[1].address, REG_FIRMWARE_VERSION);
    EXPECT_EQ(requests[1].quantity, 2);
    // Equal times are allowed, as request and answer can fall into the same clock step.
    EXPECT_LE(log[0].t, log[1].t);
}

}  // namespace
}  // namespace simtest
