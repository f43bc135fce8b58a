/*
 * Turns a parameter backup into text and back, taking names, units and ranges from the catalogue's
 * fields in both directions. FormatBackup walks the fields of each set present and writes one line
 * for each that belongs in the file. ParseBackup indexes the same fields by the same FieldName,
 * then needs the format line first, a section header next and field lines after it. Both sides ask
 * IsPasswordField and BackupHolds what belongs, so a field the writer leaves out is not demanded
 * by the reader. Values live in the backup's own image, and no file is opened here.
 */
#include "params/backupfile.h"

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "params/catalogue.h"

namespace {

constexpr const char* kAxisNames[PARAM_AXES] = {"X", "Y", "Z", "U"};
constexpr int kHundredths = 100;

// Builds the remark after a value. A flag returns early and so never shows a unit; a 32-bit field
// at 68 gives "register 68-69" because it fills two registers.
std::string ItemText(const ParameterField& f)
{
    if (f.width == FieldWidth::Flag)
        return "coil " + std::to_string(f.address);
    std::string text = "register " + std::to_string(f.address);
    if (f.width == FieldWidth::Int32)
        text += "-" + std::to_string(f.address + 1);
    if (*f.row->unit != '\0')
        text += std::string(", ") + f.row->unit;
    return text;
}

// Carriage return counts as a blank, so a file saved with CRLF line ends parses the same. Once a
// first non-blank character is found, the search from the end must succeed too, so the length
// cannot wrap.
std::string Trim(const std::string& s)
{
    const char* blanks = " \t\r";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

std::string LineError(int line, const std::string& reason)
{
    return "line " + std::to_string(line) + ": " + reason;
}

// What the parser knows of one section while reading. headerLine stays 0 until the header is met,
// which works as "absent" because lines count from 1. byName points at the catalogue's fields
// rather than copying them, so those must outlive the parse.
struct Section {
    ParameterSet set;
    int headerLine = 0;
    std::map<std::string, const ParameterField*> byName;
    std::set<std::string> seen;
};

// The field's item, the same in both sets.
std::pair<bool, uint16_t> ItemOf(const ParameterField& f)
{
    // The coil flag is part of the key because coils and registers are numbered separately: coil
    // 68 and register 68 are different items.
    return {f.IsCoil(), f.address};
}

}  // namespace

std::span<const ParameterField> FieldsOf(ParameterSet set)
{
    return set == ParameterSet::User ? UserParameterFields() : FactoryParameterFields();
}

const char* SectionName(ParameterSet set)
{
    return set == ParameterSet::User ? "user" : "factory";
}

int32_t ValueIn(const ParameterField& f, const ParameterImage& image)
{
    return f.Get(image);
}

void SetValueIn(const ParameterField& f, ParameterImage& image, int32_t value)
{
    f.Set(image, value);
}

bool IsPasswordField(const ParameterField& f)
{
    return f.row->secret;
}

// Compares formats alone: a field introduced in format 2 is not held by a format 1 backup. Whether
// the field's set is present at all is for the caller to check, through hasUser and hasFactory.
bool BackupHolds(const ParameterBackup& backup, const ParameterField& f)
{
    return f.row->since <= backup.format;
}

std::string FieldName(ParameterSet, const ParameterField& f)
{
    // Kept fields are named by their address, and the coil or register prefix keeps two with the
    // same number apart.
    if (f.form == TextForm::Kept)
        return (f.IsCoil() ? "Kept_Coil_" : "Kept_Register_") + std::to_string(f.address);
    // A negative axis marks a field with a single value, which gets no suffix; axis 0 gives ".X".
    if (f.axis < 0)
        return f.row->name;
    return std::string(f.row->name) + "." + kAxisNames[f.axis];
}

std::string FieldValueText(const ParameterField& f, int32_t value)
{
    if (f.form != TextForm::Hundredths)
        return std::to_string(value);
    // Widened to 64 bits first, since negating the lowest 32-bit value would overflow. The sign is
    // written separately because whole-number division loses it: -5 has magnitude 5, whole part 0
    // and cents 5, and gives "-0.05". 1250 gives "12.50".
    const int64_t v = value;
    const int64_t magnitude = v < 0 ? -v : v;
    const int64_t cents = magnitude % kHundredths;
    return std::string(v < 0 ? "-" : "") + std::to_string(magnitude / kHundredths) + "." +
           (cents < 10 ? "0" : "") + std::to_string(cents);
}

// The header's format line must come before the sections, because ParseBackup refuses a section
// met without it. The time is written in UTC, unlike the local time in the file name.
std::string FormatBackup(const ParameterBackup& backup, std::time_t when)
{
    char stamp[32] = "";
    std::tm utc{};
    gmtime_r(&when, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", &utc);
    std::ostringstream out;
    out << "# Brevik parameter backup\n"
        << "# format: " << backup.format << "\n"
        << "# written: " << stamp << "\n"
        << "# controller firmware version: " << backup.firmwareVersion << "\n"
        << "# Passwords are not part of a backup; a restore keeps the controller's own.\n";
    for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
        // An absent set gets no section, rather than a section of zeros that a restore would take
        // for real values.
        if (!(set == ParameterSet::User ? backup.hasUser : backup.hasFactory))
            continue;
        out << "\n[" << SectionName(set) << "]\n";
        for (const ParameterField& f : FieldsOf(set)) {
            // This must match the completeness check at the end of ParseBackup: a field skipped
            // here but expected there would make our own files unreadable.
            if (IsPasswordField(f) || !BackupHolds(backup, f))
                continue;
            out << FieldName(set, f) << " = " << FieldValueText(f, ValueIn(f, backup.image))
                << "  # " << ItemText(f) << "\n";
        }
    }
    return out.str();
}

bool ParseBackup(const std::string& text, ParameterBackup* backup, std::string* error)
{
    if (text.size() > kMaxTextFileBytes) {
        *error = "the file is larger than a backup can be";
        return false;
    }
    // Everything is gathered in a local backup and copied out at the very end, so a refusal at any
    // line leaves the caller's backup untouched.
    ParameterBackup parsed;
    Section sections[2] = {{ParameterSet::User, 0, {}, {}}, {ParameterSet::Factory, 0, {}, {}}};
    for (Section& s : sections) {
        for (const ParameterField& f : FieldsOf(s.set)) {
            // Passwords are kept out of the index, so a file that names one fails as an unknown
            // field.
            if (!IsPasswordField(f))
                s.byName[FieldName(s.set, f)] = &f;
        }
    }
    Section* current = nullptr;
    // Shared by both sections, unlike each section's own seen set, to catch an item given in
    // [user] and again in [factory].
    std::set<std::pair<bool, uint16_t>> assigned;
    bool formatSeen = false;
    // An editor's UTF-8 byte-order mark before the first line is no part of it.
    const bool marked = text.rfind("\xEF\xBB\xBF", 0) == 0;
    std::istringstream in(marked ? text.substr(3) : text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        const std::string line = Trim(raw);
        if (line.empty())
            continue;
        // Comment lines are not all ignored: the format and the firmware version are carried in
        // them.
        if (line[0] == '#' || line[0] == ';') {
            const std::string comment = Trim(line.substr(1));
            if (comment.rfind("format:", 0) == 0) {
                const std::string format = Trim(comment.substr(7));
                // Numbers up to INT32_MAX are accepted at this point so that a newer format
                // reaches its own message below instead of being called unreadable.
                const ValueReading reading = ReadTypedValue(format, ValueForm{1, INT32_MAX, 0});
                const int64_t version = reading.value;
                if (reading.verdict != ValueVerdict::Taken) {
                    *error = LineError(number, "format " + format +
                                                   " is not one this panel reads (it reads 1 to " +
                                                   std::to_string(BACKUP_FORMAT_VERSION) + ")");
                    return false;
                }
                if (version > BACKUP_FORMAT_VERSION) {
                    *error = LineError(
                        number,
                        "format " + format + " is newer than this panel reads (it reads 1 to " +
                            std::to_string(BACKUP_FORMAT_VERSION) + "); a newer Brevik wrote it");
                    return false;
                }
                parsed.format = static_cast<int>(version);
                formatSeen = true;
            } else if (comment.rfind("controller firmware version:", 0) == 0) {
                // 28 is the length of the prefix just matched. Text that is not a number reads as
                // 0 and does not refuse the file.
                parsed.firmwareVersion = std::atoi(comment.substr(28).c_str());
            }
            continue;
        }
        if (line[0] == '[') {
            // The format decides which fields are allowed and required. Without this check the
            // default, the newest format, would apply and an older file would be judged by the
            // wrong list.
            if (!formatSeen) {
                *error = LineError(number, "no \"# format: 1\" line before the first section");
                return false;
            }
            // Cleared so that a null after the loop means no known section matched, not that the
            // previous one is still open.
            current = nullptr;
            for (Section& s : sections) {
                if (line == std::string("[") + SectionName(s.set) + "]")
                    current = &s;
            }
            if (current == nullptr) {
                *error = LineError(number, "unknown section " + line);
                return false;
            }
            if (current->headerLine != 0) {
                *error = LineError(number, "section " + line + " appears twice");
                return false;
            }
            current->headerLine = number;
            (current->set == ParameterSet::User ? parsed.hasUser : parsed.hasFactory) = true;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) {
            *error = LineError(number, "not a \"name = value\" line");
            return false;
        }
        if (current == nullptr) {
            *error = LineError(number, "a field outside the [user] and [factory] sections");
            return false;
        }
        const std::string name = Trim(line.substr(0, equals));
        std::string value = line.substr(equals + 1);
        // Cuts the trailing remark, so "12000  # register 68-69" leaves "12000" once trimmed.
        if (const std::size_t hash = value.find_first_of("#;"); hash != std::string::npos)
            value.resize(hash);
        value = Trim(value);
        const auto found = current->byName.find(name);
        if (found == current->byName.end()) {
            *error = LineError(number, "unknown field \"" + name + "\" in [" +
                                           SectionName(current->set) + "]");
            return false;
        }
        // Counted per section: the same name may stand once in each, and the two values are
        // compared further down.
        if (!current->seen.insert(name).second) {
            *error = LineError(number, "field \"" + name + "\" appears twice");
            return false;
        }
        const ParameterField& f = *found->second;
        // A format 1 file with a format 2 field is refused, since BackupHolds would later report
        // that field as absent although a value had been read.
        if (!BackupHolds(parsed, f)) {
            *error = LineError(number, "field \"" + name + "\" is not part of format " +
                                           std::to_string(parsed.format));
            return false;
        }
        int64_t v = 0;
        const int64_t low = f.Low();
        const int64_t high = f.High();
        // The reading comes back in the image's units, so "12.50" for a field in hundredths is
        // 1250. The limits are in the same units and go through FieldValueText for the message.
        const ValueReading reading = ReadTypedValue(value, f.Form());
        v = reading.value;
        if (reading.verdict == ValueVerdict::NotANumber ||
            reading.verdict == ValueVerdict::TooManyDecimals) {
            *error = LineError(number, "\"" + value + "\" is not a value for " + name +
                                           (f.form == TextForm::Hundredths
                                                ? " (a number with at most two decimals)"
                                                : " (a whole number)"));
            return false;
        }
        if (reading.verdict == ValueVerdict::OutOfRange) {
            *error = LineError(number, name + " = " + value + " is out of its range (" +
                                           FieldValueText(f, static_cast<int32_t>(low)) + " to " +
                                           FieldValueText(f, static_cast<int32_t>(high)) + ")");
            return false;
        }
        // A field both sets carry (the same item of the image) must hold one value.
        if (!assigned.insert(ItemOf(f)).second &&
            ValueIn(f, parsed.image) != static_cast<int32_t>(v)) {
            *error = LineError(number, name + " differs from the same item in the other section");
            return false;
        }
        // Stored after the comparison above, which needs the image to still hold the other
        // section's value.
        SetValueIn(f, parsed.image, static_cast<int32_t>(v));
    }
    if (!formatSeen) {
        *error = LineError(number > 0 ? 1 : 0,
                           "not a Brevik parameter backup (no \"# format: 1\" line)");
        return false;
    }
    if (!parsed.hasUser && !parsed.hasFactory) {
        *error = LineError(number, "no [user] or [factory] section");
        return false;
    }
    // A field missing from a present section would stay zero in the image and could be restored as
    // a real zero, so it refuses the file. Fields newer than the file's format are exempt.
    for (const Section& s : sections) {
        if (s.headerLine == 0)
            continue;
        for (const auto& [name, field] : s.byName) {
            if (s.seen.count(name) == 0 && BackupHolds(parsed, *field)) {
                *error = LineError(s.headerLine, "[" + std::string(SectionName(s.set)) +
                                                     "] lacks the field " + name);
                return false;
            }
        }
    }
    *backup = parsed;
    return true;
}

// Builds the path without creating anything. The stamp goes down to seconds, so two calls within
// one second give the same name.
std::string BackupPathIn(const std::string& dir)
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32] = "";
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return dir + "/brevik-backup-" + stamp + ".ini";
}
