// The backup file's text: what it holds, what it leaves out, and every way a file is refused.
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "params/backupfile.h"

namespace {

// Distinct values in every field, within each field's width; hundredths fields negative.
ParameterBackup Filled()
{
    ParameterBackup b;
    b.hasUser = b.hasFactory = true;
    b.firmwareVersion = 103;
    int n = 1;
    // n runs on through both sets. An item that belongs to both is set twice and keeps the value
    // of the factory pass; both sections are written from this one image, so they agree.
    for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
        for (const ParameterField& f : FieldsOf(set)) {
            int32_t v = n++;
            if (f.width == FieldWidth::Flag)
                v = n % 2;
            // Beyond 16 bits, so a cut to one register would show. For the first field n is
            // already 2 here, which gives 70002, or -100002 for hundredths, in the file -1000.02.
            if (f.width == FieldWidth::Int32)
                v = f.form == TextForm::Hundredths ? -100000 - n : 70000 + n;
            // Above 32767, so that a register treated as signed would come back negative.
            if (f.width == FieldWidth::Uint16)
                v = 60000 + n;
            // Stays between 200 and 249: inside a byte and above 127.
            if (f.width == FieldWidth::Uint8)
                v = 200 + n % 50;
            SetValueIn(f, b.image, v);
        }
    }
    return b;
}

// Changes the first occurrence only. [user] is written before [factory], so an item in both
// sections is changed in [user]. A `from` that is absent fails the test, as the case would
// otherwise run on unchanged text.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The line number of the first line that starts with `start`.
int LineOf(const std::string& text, const std::string& start)
{
    int line = 1;
    for (std::size_t at = 0; at < text.size(); at = text.find('\n', at) + 1, ++line) {
        if (text.compare(at, start.size(), start) == 0)
            return line;
        // On a last line without a line end find gives npos, and npos + 1 is 0: without this break
        // the loop would start again at the top and never end.
        if (text.find('\n', at) == std::string::npos)
            break;
    }
    // Lines count from 1, so 0 can stand for no match.
    return 0;
}

TEST(BackupFile, HoldsEveryFieldButThePasswordsAndReadsBackTheSame)
{
    ParameterBackup b = Filled();
    // Six-digit numbers that stand out, so the searches below cannot hit the value of another
    // field.
    b.image.parameterPassword = 424242;
    b.image.factoryPassword = 535353;
    b.image.editPassword = 646464;
    const std::string text = FormatBackup(b, 0);
    EXPECT_EQ(text.find("424242"), std::string::npos);
    EXPECT_EQ(text.find("535353"), std::string::npos);
    EXPECT_EQ(text.find("646464"), std::string::npos);
    // Without its first letter the word matches with a capital and with a small p.
    EXPECT_EQ(text.find("assword ="), std::string::npos);
    EXPECT_NE(text.find("# format: 1\n"), std::string::npos);
    EXPECT_NE(text.find("# controller firmware version: 103\n"), std::string::npos);
    EXPECT_NE(text.find("# written: 1970-01-01 00:00:00 UTC\n"), std::string::npos);

    ParameterBackup read;
    std::string error;
    ASSERT_TRUE(ParseBackup(text, &read, &error)) << error;
    EXPECT_TRUE(read.hasUser && read.hasFactory);
    for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
        for (const ParameterField& f : FieldsOf(set)) {
            // The text has no passwords, so they read back as 0; every other field must survive
            // the round trip.
            const int32_t expected = IsPasswordField(f) ? 0 : ValueIn(f, b.image);
            EXPECT_EQ(ValueIn(f, read.image), expected) << FieldName(set, f);
        }
    }
}

TEST(BackupFile, NamesComeFromTheScreensAndAreUniqueInTheirSection)
{
    for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
        std::set<std::string> names;
        int passwords = 0;
        for (const ParameterField& f : FieldsOf(set)) {
            if (IsPasswordField(f)) {
                ++passwords;
                continue;
            }
            const std::string name = FieldName(set, f);
            EXPECT_TRUE(names.insert(name).second) << name;
            // These characters have a meaning in the file: a name with one of them could not be
            // read back.
            EXPECT_EQ(name.find_first_of(" =#;[]"), std::string::npos) << name;
        }
        EXPECT_EQ(passwords, set == ParameterSet::User ? 2 : 3);
    }
    const std::string text = FormatBackup(Filled(), 0);
    // The spelling is the key in the file: after a change of a name, files written with the old
    // one are refused for an unknown field.
    for (const char* line :
         {"Max_Vel.X = ", "Max_Vel.Interpolation = ", "Pulses/mm.U = ", "Soft_Limit-.Z = ",
          "M11Dealy = ", "Kept_Register_211 = ", "Kept_Coil_242 = ", "Max_Vol.Y = ",
          "HOME_Active_Level.U = ", "Axis_Manual_Pulse.Z = ", "Drawing_Height = "})
        EXPECT_NE(LineOf(text, line), 0) << line;
    // The item in a trailing comment; hundredths with two decimals.
    ParameterBackup b;
    b.hasUser = true;
    // Between -1 and 0 the whole part is 0 and carries no sign of its own, yet -5 must still give
    // -0.05.
    b.image.drawingHeight = -5;
    b.image.m08Distance = 1250;
    const std::string small = FormatBackup(b, 0);
    EXPECT_NE(small.find("\nDrawing_Height = -0.05  # register 244-245, 0.01mm\n"),
              std::string::npos);
    EXPECT_NE(small.find("\nM08_Delay = 12.50  # register 208, 0.01mm\n"), std::string::npos);
    EXPECT_NE(small.find("\nEnable_Soft_Limit.Y = 0  # coil 175\n"), std::string::npos);
    EXPECT_EQ(small.find("[factory]"), std::string::npos);
}

TEST(BackupFile, RefusesABadFileWithTheLineAndTheReason)
{
    ParameterBackup b = Filled();
    // Fixed values, because the cases below search for exact text such as "I/O_Filter_Counts = 7
    // ".
    b.image.ioFilter = 7;
    b.image.pulsesPerMm[0] = 800;
    b.image.drawingHeight = 1250;
    const std::string good = FormatBackup(b, 0);
    // Line numbers of the unaltered text. They hold for a case as long as it adds or removes no
    // line above the one reported.
    const int userLine = LineOf(good, "[user]");
    const int maxVelX = LineOf(good, "Max_Vel.X = ");
    const int ioFilter = LineOf(good, "I/O_Filter_Counts = ");
    const int pulsesX = LineOf(good, "Pulses/mm.X = ");
    const int drawing = LineOf(good, "Drawing_Height = ");
    const int factoryKept = LineOf(good, "[factory]") +
                            LineOf(good.substr(good.find("[factory]")), "Kept_Coil_242 = ") - 1;
    // The whole line with its line end, so that removing it leaves no empty line and inserting it
    // makes a full one.
    const std::string maxVelLine =
        good.substr(good.find("Max_Vel.X = "),
                    good.find('\n', good.find("Max_Vel.X = ")) - good.find("Max_Vel.X = ") + 1);
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    const std::string n = std::to_string(maxVelX);
    // A replacement that ends in # turns the old value into a comment, so only the new one counts.
    // For the shared item the 17 characters are the name, the equals sign and one digit. They are
    // the same in both sections, so Replace changes the [user] line, and the difference is
    // reported at the [factory] line, which comes second. 2147483648 is one more than an int32
    // holds.
    const std::vector<Case> cases = {
        {"unknown field", Replace(good, "Max_Vel.X = ", "Max_Velocity.X = "),
         "line " + n + ": unknown field \"Max_Velocity.X\" in [user]"},
        {"password named", Replace(good, "Max_Vel.X = ", "Parameter_Password = "),
         "line " + n + ": unknown field \"Parameter_Password\" in [user]"},
        {"missing field", Replace(good, maxVelLine, ""),
         "line " + std::to_string(userLine) + ": [user] lacks the field Max_Vel.X"},
        {"field twice", Replace(good, "[factory]", maxVelLine + "[factory]"), "appears twice"},
        {"byte out of range", Replace(good, "I/O_Filter_Counts = 7 ", "I/O_Filter_Counts = 256 "),
         "line " + std::to_string(ioFilter) +
             ": I/O_Filter_Counts = 256 is out of its range (0 to 255)"},
        {"register out of range", Replace(good, "Pulses/mm.X = 800 ", "Pulses/mm.X = 65536 "),
         "line " + std::to_string(pulsesX) +
             ": Pulses/mm.X = 65536 is out of its range (0 to 65535)"},
        {"negative in a register", Replace(good, "Pulses/mm.X = 800 ", "Pulses/mm.X = -1 "),
         "is out of its range"},
        {"int32 overflow", Replace(good, "Max_Vel.X = ", "Max_Vel.X = 2147483648 #"),
         "out of its range"},
        {"flag 2", Replace(good, "Enable_Soft_Limit.X = ", "Enable_Soft_Limit.X = 2 #"),
         "Enable_Soft_Limit.X = 2 is out of its range (0 to 1)"},
        {"three decimals", Replace(good, "Drawing_Height = 12.50 ", "Drawing_Height = 12.505 "),
         "line " + std::to_string(drawing) +
             ": \"12.505\" is not a value for Drawing_Height (a number with at most two decimals)"},
        {"decimals in an integer", Replace(good, "Max_Vel.X = ", "Max_Vel.X = 1.5 #"),
         "(a whole number)"},
        {"not a number", Replace(good, "Max_Vel.X = ", "Max_Vel.X = fast #"),
         "\"fast\" is not a value"},
        {"empty value", Replace(good, "Max_Vel.X = ", "Max_Vel.X = #"), "\"\" is not a value"},
        {"no equals sign", Replace(good, "Max_Vel.X = ", "Max_Vel.X "),
         "line " + n + ": not a \"name = value\" line"},
        {"no format line", Replace(good, "# format: 1\n", ""),
         "no \"# format: 1\" line before the first section"},
        {"a newer format", Replace(good, "# format: 1\n", "# format: 2\n"),
         "line 2: format 2 is newer than this panel reads (it reads 1 to 1)"},
        {"format zero", Replace(good, "# format: 1\n", "# format: 0\n"),
         "line 2: format 0 is not one this panel reads"},
        {"format no number", Replace(good, "# format: 1\n", "# format: 1.5\n"),
         "line 2: format 1.5 is not one this panel reads"},
        {"unknown section", Replace(good, "[factory]", "[vendor]"), "unknown section [vendor]"},
        {"section twice", good + "[user]\n", "section [user] appears twice"},
        {"field outside a section", Replace(good, "\n[user]", "\nMax_Vel.X = 1\n[user]"),
         "a field outside the [user] and [factory] sections"},
        {"shared item differs",
         Replace(good, good.substr(good.find("Kept_Coil_242 = ", good.find("[factory]")), 17),
                 "Kept_Coil_242 = " + std::string(b.image.keptCoil242[0] ? "0" : "1")),
         "line " + std::to_string(factoryKept) +
             ": Kept_Coil_242 differs from the same item in the other section"},
        {"no section", "# format: 1\n", "no [user] or [factory] section"},
        {"empty file", "", "not a Brevik parameter backup"},
    };
    for (const Case& c : cases) {
        ParameterBackup read;
        // A marker that none of the texts contains: if it is still there afterwards, the refused
        // parse did not overwrite it.
        read.firmwareVersion = -7;
        std::string error;
        EXPECT_FALSE(ParseBackup(c.text, &read, &error)) << c.what;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(read.firmwareVersion, -7) << c.what << ": a refused file leaves nothing";
    }
}

TEST(BackupFile, TakesHandEditedValuesAndATrailingCarriageReturn)
{
    ParameterBackup b = Filled();
    std::string text = FormatBackup(b, 0);
    // Hundredths need not have two decimals: 12.5 is taken as 1250, and -3 below as -300.
    text = Replace(text, "Drawing_Height = ", "Drawing_Height = 12.5 #");
    text = Replace(text, "Arc_Radius = ", "Arc_Radius = -3 #");
    // Spaces around the name and the value are skipped, and ; opens a comment as # does. The value
    // is the lowest an int32 holds.
    text = Replace(text, "Max_Vel.X = ", "  Max_Vel.X   =   -2147483648  ; ");
    // A carriage return after the section name, a comment line and an empty line are all passed
    // over.
    text = Replace(text, "\n[user]\n", "\n[user]\r\n; a comment\n\n");
    ParameterBackup read;
    std::string error;
    ASSERT_TRUE(ParseBackup(text, &read, &error)) << error;
    EXPECT_EQ(read.image.drawingHeight, 1250);
    EXPECT_EQ(read.image.arcRadius, -300);
    EXPECT_EQ(read.image.maxVelocity[0], INT32_MIN);
}

// An editor may put a UTF-8 byte-order mark before the first line: the file reads the same.
TEST(BackupFile, ReadsAFileThatStartsWithAByteOrderMark)
{
    const ParameterBackup b = Filled();
    const std::string text = FormatBackup(b, 0);
    ParameterBackup plain;
    ParameterBackup marked;
    std::string error;
    ASSERT_TRUE(ParseBackup(text, &plain, &error)) << error;
    ASSERT_TRUE(ParseBackup("\xEF\xBB\xBF" + text, &marked, &error)) << error;
    // Compared as text: both are formatted with time 0, so the line with the time of writing
    // cannot differ.
    EXPECT_EQ(FormatBackup(marked, 0), FormatBackup(plain, 0));
    // Only at the start: the same bytes before a later line are not taken away.
    EXPECT_FALSE(ParseBackup(Replace(text, "[user]", "\xEF\xBB\xBF[user]"), &marked, &error));
}

}  // namespace
