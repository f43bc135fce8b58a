// Backups and restores of both parameter sets against the simulated controller: a round
// trip that brings back every item, the order and commit coils of the writes, and the
// failures that must leave nothing committed.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/access.h"
#include "params/backup.h"
#include "tests/params/common.h"

namespace paramtest {
namespace {

using Lines = std::vector<std::string>;

// In order, the parameter password and the factory password. The controller must hold both when a
// test starts, because the backup and restore gates are entered with them.
const BackupPasswords kPasswords{1234, 5678};

// Every item of both sets, by "reg N" and "coil N", as the controller holds it.
std::map<std::string, int> Items(sim::Simulator& c)
{
    // Keyed by address, so an item that both sets share, such as coil 243, appears once. Two of
    // these maps can be compared whole to show that the controller returned to an earlier state.
    std::map<std::string, int> items;
    for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
        for (const ParameterField& f : FieldsOf(set)) {
            if (f.width == FieldWidth::Flag) {
                items["coil " + std::to_string(f.address)] = c.Coil(f.address);
                continue;
            }
            items["reg " + std::to_string(f.address)] = c.Register(f.address);
            // A 32-bit field fills two registers. Both go into the map, so a restore that got only
            // one half right would still show up as a difference.
            if (f.width == FieldWidth::Int32)
                items["reg " + std::to_string(f.address + 1)] = c.Register(f.address + 1);
        }
    }
    return items;
}

// The writes of a restore without the gates' commands.
Lines FieldAndCommitWrites(const Lines& writes)
{
    Lines kept;
    for (const std::string& w : writes) {
        // Register 394 carries the command argument, and coils 54, 56 and 55 enter the parameter
        // mode, enter the factory mode and leave. The search starting at position 0 is a prefix
        // test, and the space after 394 keeps longer register numbers from matching. Commit coils
        // 32, 33 and 35 pass through.
        if (w.rfind("W reg 394 ", 0) == 0 || w == "W coil 54 = 1" || w == "W coil 55 = 1" ||
            w == "W coil 56 = 1")
            continue;
        kept.push_back(w);
    }
    return kept;
}

// The tests share one order of calls: FillDistinct sets a known state, BackUp records it, and
// ChangeFields then moves the controller away from it so that a restore has something to write.
// Without that last step ApplyRestore finds no difference and sends no write.
class ParameterRestoreTest : public ParamsTest {
protected:
    // Distinct values that each field's width holds whole; the passwords stay as they are.
    void FillDistinct()
    {
        for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
            int n = 0;
            for (const ParameterField& f : FieldsOf(set)) {
                // Counted before the password check, so n is the field's 1-based place in its set,
                // passwords included. Expected values elsewhere depend on it: Max_Vel.X is field
                // 18 of the user set, which gives -30000 - 977 * 18 = -47586.
                ++n;
                // Overwriting a password here would make the controller refuse kPasswords at the
                // next gate.
                if (IsPasswordField(f))
                    continue;
                switch (f.width) {
                case FieldWidth::Int32:
                    // Negative, and from the third field on too large for 16 bits (-30000 - 977 *
                    // 3 = -32931), so losing the high register or its sign changes the value.
                    Controller().SetRegister32(f.address, -30000 - 977 * n);
                    break;
                case FieldWidth::Uint16:
                    // Above 32767, so a value taken as signed 16-bit anywhere on the way would
                    // come back negative.
                    Controller().SetRegister(f.address, static_cast<uint16_t>(40000 + n));
                    break;
                case FieldWidth::Uint8:
                    Controller().SetRegister(f.address, static_cast<uint16_t>(n));
                    break;
                case FieldWidth::Flag:
                    // Every third flag is set. A coil in both sets ends with the factory set's
                    // value, since that set is filled last.
                    Controller().SetCoil(f.address, n % 3 == 0);
                    break;
                }
            }
        }
    }

    // Enters the gates with kPasswords, so call it before a test changes the controller's
    // passwords. Formatting and parsing are part of the trip: a value lost in the text fails the
    // tests just as a bad read would.
    ParameterBackup BackUp()
    {
        ParameterBackup read;
        EXPECT_EQ(ReadParameterBackup(kPasswords, &read, nullptr), "");
        // Through the text, as a file holds it.
        ParameterBackup parsed;
        std::string error;
        EXPECT_TRUE(ParseBackup(FormatBackup(read, 0), &parsed, &error)) << error;
        return parsed;
    }

    void Set(const std::string& command)
    {
        // A fatal assertion in a helper returns from the helper only; the test that called it goes
        // on with the field unchanged.
        ASSERT_EQ(Controller().Execute(command), "ok") << command;
    }

    // A few fields of both sets changed through the control commands.
    void ChangeFields()
    {
        Set("set reg32 36 99999");  // Max_Vel.X
        Set("set coil 174 1");      // Enable_Soft_Limit.X (0 after the fill)
        Set("set reg 107 3");       // Pulse_Mode.X
        Set("set reg32 213 -77");   // Corner_Velocity_Rate
        Set("set coil 243 0");      // a kept coil of both sets (1 after the fill)
    }
};

TEST_F(ParameterRestoreTest, BringsBackEveryItemOfBothSetsAndKeepsThePasswords)
{
    FillDistinct();
    const ParameterBackup file = BackUp();
    EXPECT_EQ(file.firmwareVersion, 103);
    const auto before = Items(Controller());

    // Five commands produce six differences below, because coil 243 belongs to both sets and is
    // listed under each.
    ChangeFields();
    Set("set reg32 150 4321");  // the parameter password changes after the backup
    Set("set reg32 236 2222");  // and the edit password
    // A restore enters the gates with the passwords the controller holds now, not those it held
    // when the backup was made.
    const BackupPasswords now{4321, 5678};

    RestorePlan plan;
    ASSERT_EQ(PrepareRestore(file, now, &plan, nullptr), "");
    Lines differences;
    for (const ParameterDifference& d : plan.differences)
        differences.push_back(std::string(SectionName(d.set)) + " " + d.name + ": " + d.now +
                              " -> " + d.file);
    // Corner_Velocity_Rate is shown with two decimals: the raw -77 reads -0.77, and the filled
    // value of field 9, -30000 - 977 * 9 = -38793, reads -387.93. Pulse_Mode.X is field 24 of its
    // set and one byte wide, hence 24.
    EXPECT_EQ(differences,
              (Lines{"user Enable_Soft_Limit.X: 1 -> 0", "user Max_Vel.X: 99999 -> -47586",
                     "user Kept_Coil_243: 0 -> 1", "factory Corner_Velocity_Rate: -0.77 -> -387.93",
                     "factory Pulse_Mode.X: 3 -> 24", "factory Kept_Coil_243: 0 -> 1"}));

    ClearReceived();
    const RestoreOutcome outcome = ApplyRestore(plan, now, nullptr);
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_NE(outcome.message.find("Wrote the user set, committed it and read it back equal."),
              std::string::npos)
        << outcome.message;

    auto after = Items(Controller());
    EXPECT_EQ(Controller().Register32(150), 4321);
    EXPECT_EQ(Controller().Register32(236), 2222);
    EXPECT_EQ(Controller().Register32(148), 5678);
    // Both registers of the two passwords changed after the snapshot was taken, so they must
    // differ from it and are left out of the comparison. Register 148 did not change and stays in.
    for (const char* password : {"reg 150", "reg 151", "reg 236", "reg 237"}) {
        after.erase(password);
    }
    auto expected = before;
    for (const char* password : {"reg 150", "reg 151", "reg 236", "reg 237"})
        expected.erase(password);
    EXPECT_EQ(after, expected);

    // Each set as its screen's Save writes it: every field in transfer order but the
    // passwords (registers 148, 150 and 236), which are never written, then the commit coils.
    const auto withoutPasswords = [](const Lines& all) {
        Lines kept;
        for (const std::string& w : all) {
            if (w.rfind("W reg 148 ", 0) != 0 && w.rfind("W reg 150 ", 0) != 0 &&
                w.rfind("W reg 236 ", 0) != 0)
                kept.push_back(w);
        }
        return kept;
    };
    // Taken after the restore, whose result was just shown equal to the state before, so the
    // expected write lines carry the restored values.
    const Contents contents = Snapshot();
    Lines writes = withoutPasswords(WritesOf(kUserReads, contents));
    writes.push_back("W coil 33 = 1");
    writes.push_back("W coil 35 = 1");
    for (const std::string& w : withoutPasswords(WritesOf(kFactoryReads, contents)))
        writes.push_back(w);
    writes.push_back("W coil 32 = 1");
    // Compares order as well as content. All fields are expected, not only the changed ones, and
    // the user set is committed before the first factory field.
    EXPECT_EQ(FieldAndCommitWrites(WrittenLines()), writes);
    // Filtering out password writes changes nothing, which proves that none was sent.
    EXPECT_EQ(withoutPasswords(WrittenLines()), WrittenLines());
}

TEST_F(ParameterRestoreTest, WithoutDifferencesWritesNothing)
{
    FillDistinct();
    const ParameterBackup file = BackUp();
    RestorePlan plan;
    ASSERT_EQ(PrepareRestore(file, kPasswords, &plan, nullptr), "");
    EXPECT_TRUE(plan.differences.empty());
    ClearReceived();
    const RestoreOutcome outcome = ApplyRestore(plan, kPasswords, nullptr);
    EXPECT_TRUE(outcome.ok);
    EXPECT_NE(outcome.message.find("nothing was written"), std::string::npos);
    EXPECT_TRUE(WrittenLines().empty());
}

// An absent factory password leaves the factory set out of both backup and restore, and its gate,
// coil 56, is not tried.
TEST_F(ParameterRestoreTest, AUserSetBackupNeedsOnlyTheParameterPassword)
{
    FillDistinct();
    ParameterBackup read;
    ASSERT_EQ(ReadParameterBackup({1234, std::nullopt}, &read, nullptr), "");
    EXPECT_TRUE(read.hasUser);
    EXPECT_FALSE(read.hasFactory);
    for (const std::string& w : WrittenLines())
        EXPECT_NE(w, "W coil 56 = 1");
    Set("set reg32 36 99999");
    RestorePlan plan;
    ASSERT_EQ(PrepareRestore(read, {1234, std::nullopt}, &plan, nullptr), "");
    ASSERT_EQ(plan.differences.size(), 1u);
    EXPECT_TRUE(ApplyRestore(plan, {1234, std::nullopt}, nullptr).ok);
    EXPECT_EQ(Controller().Register32(36), -30000 - 977 * 18);
}

TEST_F(ParameterRestoreTest, ARefusedPasswordWritesNoField)
{
    FillDistinct();
    const ParameterBackup file = BackUp();
    ChangeFields();
    struct Case {
        BackupPasswords passwords;
        const char* reason;
    };
    for (const Case& c :
         {Case{{1, 5678}, "the controller refused the parameter password; nothing was written"},
          Case{{1234, 1}, "the controller refused the factory password; nothing was written"}}) {
        ClearReceived();
        RestorePlan plan;
        EXPECT_EQ(PrepareRestore(file, c.passwords, &plan, nullptr), c.reason);
        // A refused attempt still writes register 394 and a gate coil. Those are filtered out, so
        // whatever remains is a field or a commit that should not have been sent.
        for (const std::string& w : FieldAndCommitWrites(WrittenLines()))
            ADD_FAILURE() << c.reason << ": " << w;
    }
    // Refused at the factory gate when the user set has been committed already.
    RestorePlan plan;
    // The plan is made with good passwords, but ApplyRestore enters the gates again with the ones
    // handed to it. The factory gate comes only after the user set's commit, so that set stays
    // written.
    ASSERT_EQ(PrepareRestore(file, kPasswords, &plan, nullptr), "");
    const RestoreOutcome outcome = ApplyRestore(plan, {1234, 1}, nullptr);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.message,
              "Wrote the user set, committed it and read it back equal. Nothing "
              "of the factory set was written: the controller refused the factory password.");
}

// Every password is accepted by the controller before the first field is read: a refused
// factory password ends a backup or a restore before the user set is read.
TEST_F(ParameterRestoreTest, ARefusedPasswordEndsItBeforeTheFirstRead)
{
    FillDistinct();
    const ParameterBackup file = BackUp();
    std::vector<std::string> fieldReads = kUserReads;
    fieldReads.insert(fieldReads.end(), kFactoryReads.begin(), kFactoryReads.end());
    // Returns the first field read found, or an empty string, so a failure prints the offending
    // line. Other reads in the traffic are ignored.
    const auto readsAField = [&] {
        for (const std::string& r : ReceivedLines()) {
            if (std::find(fieldReads.begin(), fieldReads.end(), r) != fieldReads.end())
                return r;
        }
        return std::string();
    };
    // With {1234, 1} the parameter password is good, so the user set could have been read; this
    // case shows that both gates are tried first.
    for (const BackupPasswords& refused : {BackupPasswords{1234, 1}, BackupPasswords{1, 5678}}) {
        ClearReceived();
        ParameterBackup read;
        EXPECT_NE(ReadParameterBackup(refused, &read, nullptr), "");
        EXPECT_EQ(readsAField(), "");
        ClearReceived();
        RestorePlan plan;
        EXPECT_NE(PrepareRestore(file, refused, &plan, nullptr), "");
        EXPECT_EQ(readsAField(), "");
        EXPECT_TRUE(FieldAndCommitWrites(WrittenLines()).empty());
    }
}

// The controller goes silent after `step` transactions of the restore.
TEST_F(ParameterRestoreTest, ALostLinkSaysWhatWasWrittenAndCommitted)
{
    struct Case {
        int step;
        Lines said;
        Lines commits;
    };
    // The gate takes 3 transactions and the user set has 76 fields. Step 20 therefore falls among
    // the fields, step 79 = 3 + 76 just before the first save command, and step 210 within the
    // factory set.
    const std::vector<Case> cases = {
        {20,
         {"Restore failed: the link to the controller was lost while writing the user set: ",
          " of 76 fields written, not committed (its two save commands not sent). Nothing of the "
          "factory set was written."},
         {}},
        {79,
         {"Restore failed: the link to the controller was lost while committing the user set: all "
          "76 fields written, the first of its two save commands sent without an answer"},
         {"W coil 33 = 1"}},
        {210,
         {"Wrote the user set, committed it and read it back equal. Restore failed: the link to "
          "the controller was lost while writing the factory set: ",
          "not committed (its save command not sent)."},
         {"W coil 33 = 1", "W coil 35 = 1"}},
    };
    for (const Case& c : cases) {
        // The previous case left the controller silent and may have dropped the link; BackUp needs
        // both working again.
        if (!g_connected)
            OpenControllerLink(1);
        Controller().SetSilent(false);
        FillDistinct();
        const ParameterBackup file = BackUp();
        ChangeFields();
        RestorePlan plan;
        ASSERT_EQ(PrepareRestore(file, kPasswords, &plan, nullptr), "");
        ClearReceived();
        // Silence begins once transaction c.step is done, so the next one is received but not
        // answered. Returning true throughout keeps this a lost link and not a cancel.
        const RestoreOutcome outcome = ApplyRestore(plan, kPasswords, [&](int done, int) {
            if (done == c.step)
                Controller().SetSilent(true);
            return true;
        });
        EXPECT_FALSE(outcome.ok);
        for (const std::string& s : c.said)
            EXPECT_NE(outcome.message.find(s), std::string::npos)
                << c.step << ": " << outcome.message;
        Lines commits;
        // Lists what the controller received, answered or not, which is why step 79 shows coil 33.
        for (const std::string& w : WrittenLines()) {
            if (w == "W coil 32 = 1" || w == "W coil 33 = 1" || w == "W coil 35 = 1")
                commits.push_back(w);
        }
        EXPECT_EQ(commits, c.commits) << c.step;
    }
}

// A restore cut part-way leaves its journal; the put-back from it brings the controller
// back to the set before: the fields written while writing, every field and the commit
// coils again while committing. A restore that ends leaves none.
TEST_F(ParameterRestoreTest, TheJournalOfACutRestorePutsTheSetBack)
{
    testsupport::TempDir state;
    // Must come before the first use of the journal, so that it is kept in the temporary
    // directory.
    setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
    const std::string journalPath = state.Path() + "/brevik/restore-journal.ini";
    EXPECT_EQ(RestoreJournalPath(), journalPath);
    struct Case {
        int step;  // the controller goes silent after it
        const char* where;
        Lines commits;  // the put-back's
    };
    // After step 20, 20 - 3 = 17 fields are answered and the 18th was sent without an answer, so
    // 18 may be written.
    const std::vector<Case> cases = {
        {20,
         " stopped while writing the user set: 18 of 76 fields may be written, not committed.",
         {}},
        {79,
         " stopped while committing the user set: all 76 fields written, the commit not known to "
         "be done.",
         {"W coil 33 = 1", "W coil 35 = 1"}},
    };
    for (const Case& c : cases) {
        if (!g_connected)
            OpenControllerLink(1);
        Controller().SetSilent(false);
        FillDistinct();
        const ParameterBackup file = BackUp();
        ChangeFields();
        // Makes the first write change something, so even the early cut leaves a state that
        // differs from the one before.
        Set("set reg32 68 4242");  // the first field written
        const auto before = Items(Controller());
        RestorePlan plan;
        ASSERT_EQ(PrepareRestore(file, kPasswords, &plan, nullptr), "");
        RestoreJournal journal("/backups/a.ini");
        const RestoreOutcome cut = ApplyRestore(
            plan, kPasswords,
            [&](int done, int) {
                if (done == c.step)
                    Controller().SetSilent(true);
                return true;
            },
            &journal);
        EXPECT_FALSE(cut.ok);
        EXPECT_TRUE(journal.Kept());
        EXPECT_NE(Items(Controller()), before) << c.step;

        StoppedRestore stopped;
        std::string error;
        ASSERT_TRUE(FindStoppedRestore(&stopped, &error)) << error;
        EXPECT_EQ(DescribeStoppedRestore(stopped).rfind("A restore of /backups/a.ini started ", 0),
                  0u);
        EXPECT_NE(DescribeStoppedRestore(stopped).find(c.where), std::string::npos)
            << DescribeStoppedRestore(stopped);

        // The controller has to answer again before the link is opened. The put-back then works
        // from the journal's contents and the passwords, without the plan.
        Controller().SetSilent(false);
        ASSERT_EQ(OpenControllerLink(1), 0);
        ClearReceived();
        const RestoreOutcome back = UndoStoppedRestore(stopped, kPasswords);
        EXPECT_TRUE(back.ok) << back.message;
        EXPECT_EQ(Items(Controller()), before) << c.step;
        Lines commits;
        for (const std::string& w : WrittenLines()) {
            EXPECT_TRUE(w.rfind("W reg 150 ", 0) != 0 && w.rfind("W reg 236 ", 0) != 0) << w;
            if (w == "W coil 32 = 1" || w == "W coil 33 = 1" || w == "W coil 35 = 1")
                commits.push_back(w);
        }
        EXPECT_EQ(commits, c.commits) << c.step;
        // No journal is left after the put-back, and the empty error tells that apart from a
        // journal that could not be read.
        EXPECT_FALSE(FindStoppedRestore(&stopped, &error));
        EXPECT_EQ(error, "");
    }
    // A restore that ends, and one cancelled and put back, leave no journal.
    FillDistinct();
    const ParameterBackup file = BackUp();
    ChangeFields();
    RestorePlan plan;
    ASSERT_EQ(PrepareRestore(file, kPasswords, &plan, nullptr), "");
    RestoreJournal cancelled("/backups/a.ini");
    EXPECT_FALSE(ApplyRestore(
                     plan, kPasswords, [](int done, int) { return done < 30; }, &cancelled)
                     .ok);
    EXPECT_FALSE(std::filesystem::exists(journalPath));
    // The same plan still fits, because the cancelled restore put the changed values back.
    RestoreJournal whole("/backups/a.ini");
    EXPECT_TRUE(ApplyRestore(plan, kPasswords, nullptr, &whole).ok);
    EXPECT_FALSE(std::filesystem::exists(journalPath));
    unsetenv("XDG_STATE_HOME");
}

TEST_F(ParameterRestoreTest, ACancelBeforeTheCommitPutsTheWrittenFieldsBack)
{
    FillDistinct();
    const ParameterBackup file = BackUp();
    ChangeFields();
    const auto changed = Items(Controller());
    RestorePlan plan;
    ASSERT_EQ(PrepareRestore(file, kPasswords, &plan, nullptr), "");
    ClearReceived();
    // The callback first returns false at 30 transactions: 3 for the gate and 27 fields, the count
    // in the message.
    const RestoreOutcome outcome =
        ApplyRestore(plan, kPasswords, [](int done, int) { return done < 30; });
    EXPECT_FALSE(outcome.ok);
    EXPECT_NE(outcome.message.find("cancelled while writing the user set: 27 of 76 fields written "
                                   "and put back, not committed"),
              std::string::npos)
        << outcome.message;
    EXPECT_EQ(Items(Controller()), changed);
    for (const std::string& w : WrittenLines()) {
        EXPECT_TRUE(w != "W coil 32 = 1" && w != "W coil 33 = 1" && w != "W coil 35 = 1") << w;
    }

    // Once the user set is committed, a cancel keeps the factory set from being written: here
    // during its read-back (transactions 84 to 90: the gate's 3, 78 fields, 2 commit coils,
    // then 7 block reads).
    ClearReceived();
    // The refusal at 88 comes after the commit, so the user set is kept and its read-back still
    // completes; the cancel takes effect before the factory set.
    const RestoreOutcome later =
        ApplyRestore(plan, kPasswords, [](int done, int) { return done < 88; });
    EXPECT_FALSE(later.ok);
    EXPECT_EQ(later.message, "Wrote the user set, committed it and read it back "
                             "equal. Cancelled: nothing of the factory set was written.");
    // Not even the factory gate is entered.
    for (const std::string& w : WrittenLines())
        EXPECT_NE(w, "W coil 56 = 1");
}

}  // namespace
}  // namespace paramtest
