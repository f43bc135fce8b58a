#include "params/backupfile.h"

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "link/registermap.h"
#include "params/fieldtext.h"

namespace {

constexpr const char* kAxisNames[PARAM_AXES] = {"X", "Y", "Z", "U"};
constexpr int kHundredths = 100;

// Names by item: `count` items from `first`, `step` apart; four are one per axis.
struct NameRule {
    bool coil;
    uint16_t first;
    uint16_t step;
    uint16_t count;
    const char* name;
};

// clang-format off
constexpr NameRule kUserNames[] = {
    {false, 68, 2, 1, "Max_Vel.Interpolation"}, {false, 74, 2, 1, "Init_Vel.Interpolation"},
    {false, 70, 2, 1, "Accel.Interpolation"}, {false, 72, 2, 1, "Decel.Interpolation"},
    {false, 244, 2, 1, "Drawing_Height"}, {false, 242, 2, 1, "Arc_Radius"},
    {true, 251, 1, 1, "Insert_arc_at_corner"}, {true, 252, 1, 1, "Auto_Run_When_Power-up"},
    {true, 253, 1, 1, "Use_START_to_pause"}, {true, 254, 1, 1, "Pause_if_release_START_input"},
    {true, 255, 1, 1, "Go_to_work_piece_zero_after_home"},
    {false, 78, 2, 4, "Zero"}, {true, 174, 1, 4, "Enable_Soft_Limit"},
    {false, 86, 4, 4, "Soft_Limit+"}, {false, 88, 4, 4, "Soft_Limit-"},
    {false, 0, 1, 4, "Pulses/mm"}, {false, 28, 2, 4, "Init_Vel"}, {false, 36, 2, 4, "Max_Vel"},
    {false, 12, 2, 4, "Accel"}, {false, 20, 2, 4, "Decel"}, {false, 44, 2, 4, "Home"},
    {false, 115, 1, 1, "M07_Delay"}, {false, 116, 1, 1, "M08_Dealy"},
    {false, 117, 1, 1, "M09_Dealy"}, {false, 118, 1, 1, "M10_Dealy"},
    {false, 119, 1, 1, "M11Dealy"}, {false, 120, 1, 1, "M12_Dealy"},
    {false, 208, 1, 1, "M08_Delay"},
    {true, 220, 1, 1, "Home_When_Power-up"}, {true, 221, 1, 1, "Allow_Move_When_Pause"},
    {true, 222, 1, 1, "Auto_Read_USB_Disk"},
    {false, 121, 2, 4, "Step"},
    {false, 129, 1, 1, "Teaching_high_speed"}, {false, 233, 1, 1, "Teaching_Low_Speed"},
    {false, 130, 1, 1, "Default_Program_No"},
};

constexpr NameRule kFactoryNames[] = {
    {false, 76, 2, 1, "Interpolation_Velocity_Range"}, {false, 246, 1, 1, "I/O_Filter_Counts"},
    {false, 247, 1, 1, "Axis_Filter_Setting"}, {true, 224, 1, 1, "Decel_Stop_If_Soft_limit"},
    {true, 225, 1, 1, "EL_Decel_Stop_If_Home"}, {true, 227, 1, 1, "Continuous_Interpolation"},
    {true, 228, 1, 1, "Corner_Deceleration"}, {false, 213, 2, 1, "Corner_Velocity_Rate"},
    {false, 60, 2, 4, "Velocity_Range"}, {true, 170, 1, 4, "Enable_S-profile"},
    {true, 178, 1, 4, "Home_Direction"}, {false, 102, 1, 4, "Home_Mode"},
    {true, 184, 1, 4, "Enable_SD"}, {true, 188, 1, 4, "SD_Active_Level"},
    {true, 192, 1, 4, "ALM_Active_Level"}, {true, 196, 1, 4, "HOME_Active_Level"},
    {true, 200, 1, 4, "Enable_INP"}, {true, 204, 1, 4, "INP_Active_Level"},
    {false, 107, 1, 4, "Pulse_Mode"},
    {false, 200, 2, 1, "Max_Vol.Interpolation"}, {false, 202, 2, 1, "Init_Vol.Interpolation"},
    {false, 204, 2, 1, "Accel.Interpolation"},
    {false, 164, 1, 4, "Pulses/mm"}, {false, 192, 2, 4, "Accel"}, {false, 168, 2, 4, "Max_Vol"},
    {false, 176, 2, 4, "Init_Vol"}, {false, 184, 2, 4, "Home_Vol"},
    {true, 216, 1, 4, "Enable_Home"}, {true, 234, 1, 1, "Confirm-Teaching"},
    {true, 235, 1, 1, "Enable_M07"}, {true, 236, 1, 1, "Enable_M09"},
    {true, 237, 1, 1, "Enable_M11"},
    {true, 238, 1, 4, "Axis_Teaching"}, {true, 246, 1, 4, "Axis_Manual_Pulse"},
};
// clang-format on

std::ptrdiff_t OffsetOf(const ParameterField& f) {
    return static_cast<const char*>(f.value) - reinterpret_cast<const char*>(&g_parameterImage);
}

ParameterField In(const ParameterField& f, const ParameterImage& image) {
    ParameterField moved = f;
    moved.value = const_cast<char*>(reinterpret_cast<const char*>(&image)) + OffsetOf(f);
    return moved;
}

std::string ItemText(const ParameterField& f) {
    if (f.width == FieldWidth::Flag) return "coil " + std::to_string(f.address);
    std::string text = "register " + std::to_string(f.address);
    if (f.width == FieldWidth::Int32) text += "-" + std::to_string(f.address + 1);
    if (f.form == TextForm::Hundredths) text += ", 0.01mm";
    return text;
}

std::string Trim(const std::string& s) {
    const char* blanks = " \t\r";
    const std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// The lowest and highest value a field's width holds.
void RangeOf(const ParameterField& f, int64_t* low, int64_t* high) {
    switch (f.width) {
    case FieldWidth::Int32:
        *low = INT32_MIN;
        *high = INT32_MAX;
        return;
    case FieldWidth::Uint16:
        *low = 0;
        *high = UINT16_MAX;
        return;
    case FieldWidth::Uint8:
        *low = 0;
        *high = UINT8_MAX;
        return;
    case FieldWidth::Flag:
        *low = 0;
        *high = 1;
        return;
    }
}

std::string LineError(int line, const std::string& reason) {
    return "line " + std::to_string(line) + ": " + reason;
}

struct Section {
    ParameterSet set;
    int headerLine = 0;
    std::map<std::string, const ParameterField*> byName;
    std::set<std::string> seen;
};

}  // namespace

std::span<const ParameterField> FieldsOf(ParameterSet set) {
    return set == ParameterSet::User ? UserParameterFields() : FactoryParameterFields();
}

const char* SectionName(ParameterSet set) { return set == ParameterSet::User ? "user" : "factory"; }

int32_t ValueIn(const ParameterField& f, const ParameterImage& image) { return In(f, image).Get(); }

void SetValueIn(const ParameterField& f, ParameterImage& image, int32_t value) {
    In(f, image).Set(value);
}

bool IsPasswordField(const ParameterField& f) {
    return f.width == FieldWidth::Int32 &&
           (f.address == REG_PARAM_PARAM_PASSWORD || f.address == REG_PARAM_FACTORY_PASSWORD ||
            f.address == REG_PARAM_EDIT_PASSWORD);
}

std::string FieldName(ParameterSet set, const ParameterField& f) {
    const bool coil = f.width == FieldWidth::Flag;
    if (f.form == TextForm::Kept)
        return (coil ? "Kept_Coil_" : "Kept_Register_") + std::to_string(f.address);
    std::span<const NameRule> rules(kUserNames);
    if (set == ParameterSet::Factory) rules = kFactoryNames;
    for (const NameRule& rule : rules) {
        if (rule.coil != coil || f.address < rule.first) continue;
        const int offset = f.address - rule.first;
        if (offset % rule.step != 0 || offset / rule.step >= rule.count) continue;
        if (rule.count == 1) return rule.name;
        return std::string(rule.name) + "." + kAxisNames[offset / rule.step];
    }
    return (coil ? "Coil_" : "Register_") + std::to_string(f.address);
}

std::string FieldValueText(const ParameterField& f, int32_t value) {
    if (f.form != TextForm::Hundredths) return std::to_string(value);
    const int64_t v = value;
    const int64_t magnitude = v < 0 ? -v : v;
    const int64_t cents = magnitude % kHundredths;
    return std::string(v < 0 ? "-" : "") + std::to_string(magnitude / kHundredths) + "." +
           (cents < 10 ? "0" : "") + std::to_string(cents);
}

std::string FormatBackup(const ParameterBackup& backup, std::time_t when) {
    char stamp[32] = "";
    std::tm utc{};
    gmtime_r(&when, &utc);
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", &utc);
    std::ostringstream out;
    out << "# Brevik parameter backup\n"
        << "# format: " << BACKUP_FORMAT_VERSION << "\n"
        << "# written: " << stamp << "\n"
        << "# controller firmware version: " << backup.firmwareVersion << "\n"
        << "# Passwords are not part of a backup; a restore keeps the controller's own.\n";
    for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
        if (!(set == ParameterSet::User ? backup.hasUser : backup.hasFactory)) continue;
        out << "\n[" << SectionName(set) << "]\n";
        for (const ParameterField& f : FieldsOf(set)) {
            if (IsPasswordField(f)) continue;
            out << FieldName(set, f) << " = " << FieldValueText(f, ValueIn(f, backup.image))
                << "  # " << ItemText(f) << "\n";
        }
    }
    return out.str();
}

bool ParseBackup(const std::string& text, ParameterBackup* backup, std::string* error) {
    if (text.size() > kMaxTextFileBytes) {
        *error = "the file is larger than a backup can be";
        return false;
    }
    ParameterBackup parsed;
    Section sections[2] = {{ParameterSet::User, 0, {}, {}}, {ParameterSet::Factory, 0, {}, {}}};
    for (Section& s : sections) {
        for (const ParameterField& f : FieldsOf(s.set)) {
            if (!IsPasswordField(f)) s.byName[FieldName(s.set, f)] = &f;
        }
    }
    Section* current = nullptr;
    std::set<const void*> assigned;
    bool formatSeen = false;
    // An editor's UTF-8 byte-order mark before the first line is no part of it.
    const bool marked = text.rfind("\xEF\xBB\xBF", 0) == 0;
    std::istringstream in(marked ? text.substr(3) : text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        const std::string line = Trim(raw);
        if (line.empty()) continue;
        if (line[0] == '#' || line[0] == ';') {
            const std::string comment = Trim(line.substr(1));
            if (comment.rfind("format:", 0) == 0) {
                if (Trim(comment.substr(7)) != std::to_string(BACKUP_FORMAT_VERSION)) {
                    *error = LineError(number, "format " + Trim(comment.substr(7)) +
                                                   " is not one this panel reads (it reads " +
                                                   std::to_string(BACKUP_FORMAT_VERSION) + ")");
                    return false;
                }
                formatSeen = true;
            } else if (comment.rfind("controller firmware version:", 0) == 0) {
                parsed.firmwareVersion = std::atoi(comment.substr(28).c_str());
            }
            continue;
        }
        if (line[0] == '[') {
            if (!formatSeen) {
                *error = LineError(number, "no \"# format: 1\" line before the first section");
                return false;
            }
            current = nullptr;
            for (Section& s : sections) {
                if (line == std::string("[") + SectionName(s.set) + "]") current = &s;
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
        if (const std::size_t hash = value.find_first_of("#;"); hash != std::string::npos)
            value.resize(hash);
        value = Trim(value);
        const auto found = current->byName.find(name);
        if (found == current->byName.end()) {
            *error = LineError(number, "unknown field \"" + name + "\" in [" +
                                           SectionName(current->set) + "]");
            return false;
        }
        if (!current->seen.insert(name).second) {
            *error = LineError(number, "field \"" + name + "\" appears twice");
            return false;
        }
        const ParameterField& f = *found->second;
        int64_t v = 0;
        int64_t low = 0;
        int64_t high = 0;
        RangeOf(f, &low, &high);
        const ValueReading reading = ReadTypedValue(value, FieldForm(f));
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
        if (!assigned.insert(f.value).second && ValueIn(f, parsed.image) != static_cast<int32_t>(v)) {
            *error = LineError(number, name + " differs from the same item in the other section");
            return false;
        }
        SetValueIn(f, parsed.image, static_cast<int32_t>(v));
    }
    if (!formatSeen) {
        *error = LineError(number > 0 ? 1 : 0, "not a Brevik parameter backup (no \"# format: 1\" line)");
        return false;
    }
    if (!parsed.hasUser && !parsed.hasFactory) {
        *error = LineError(number, "no [user] or [factory] section");
        return false;
    }
    for (const Section& s : sections) {
        if (s.headerLine == 0) continue;
        for (const auto& [name, field] : s.byName) {
            if (s.seen.count(name) == 0) {
                *error = LineError(s.headerLine, "[" + std::string(SectionName(s.set)) +
                                                     "] lacks the field " + name);
                return false;
            }
        }
    }
    *backup = parsed;
    return true;
}

std::string BackupPathIn(const std::string& dir) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32] = "";
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return dir + "/brevik-backup-" + stamp + ".ini";
}
