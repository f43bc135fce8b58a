#include "screens/export.h"

#include <algorithm>
#include <set>

#include "link/access.h"
#include "link/registermap.h"
#include "platform/textfile.h"
#include "screens/progline.h"

namespace {

constexpr int32_t kNoArgument = 0;
constexpr int kMaxProgram = 65535;
constexpr int kLinesPerRead = 7;  // 112 registers: within every controller's read limit

std::string Trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool ParseNumber(const std::string& text, int* value) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoi(text);
    return *value >= 1 && *value <= kMaxProgram;
}

// One program through the view gate into `lines`. "" when read; "missing" or "refused"
// when the controller did not enter the view; else the reason the export stops.
std::string ReadProgram(int program, std::vector<std::string>* lines, ProgramExport* result,
                        const ExportProgress& progress, int index, int count) {
    WriteRegister(REG_PROGRAM_NUMBER, static_cast<uint32_t>(program));
    if (CommandWithReply(COIL_ENTER_VIEW, REPLY_VIEW_ENTERED, kNoArgument) != ACCESS_OK) {
        if (!g_connected) return "the link to the controller was lost";
        const bool missing = ReadCoil(COIL_WARN_FILE_NOT_FOUND) != 0;
        CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
        return missing ? "missing" : "refused";
    }
    const int32_t total = ReadRegister32(REG_TOTAL_LINES);
    uint16_t window[REG_LINE_WINDOW_COUNT];
    std::string stop;
    for (int first = 0; g_connected && first < total; first += REG_LINE_WINDOW_LINES) {
        const int onPage = std::min<int32_t>(REG_LINE_WINDOW_LINES, total - first);
        for (int read = 0; read < onPage && g_connected; read += kLinesPerRead) {
            const int n = std::min(kLinesPerRead, onPage - read);
            ReadRegisters(REG_LINE_WINDOW_LINE(read), static_cast<uint16_t>(n * TEXT_LINE_REGISTERS),
                          window + read * TEXT_LINE_REGISTERS);
        }
        for (int j = 0; j < onPage && g_connected; ++j) {
            const uint16_t* regs = window + j * TEXT_LINE_REGISTERS;
            std::string text = RegisterTextToString(regs, TEXT_LINE_REGISTERS, TEXT_LINE_CHARS);
            if (text.size() == static_cast<std::size_t>(TEXT_LINE_CHARS))
                result->fullLines.push_back(first + j + 1);
            lines->push_back(std::move(text));
        }
        if (progress && !progress(index, count, static_cast<int>(lines->size()), total)) {
            stop = "cancelled";
            break;
        }
        if (first + REG_LINE_WINDOW_LINES < total) WriteCoil(COIL_NEXT_PAGE, 1);
    }
    if (!g_connected) return "the link to the controller was lost";
    CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
    return stop;
}

}  // namespace

bool ParseProgramList(const std::string& text, std::vector<int>* programs, std::string* error) {
    std::set<int> chosen;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t comma = text.find(',', from);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = Trimmed(text.substr(from, comma - from));
        from = comma + 1;
        const std::size_t dash = item.find('-');
        int low = 0;
        int high = 0;
        const bool ok = dash == std::string::npos
                            ? ParseNumber(item, &low) && ParseNumber(item, &high)
                            : ParseNumber(Trimmed(item.substr(0, dash)), &low) &&
                                  ParseNumber(Trimmed(item.substr(dash + 1)), &high) && low <= high;
        if (!ok) {
            *error = "\"" + item + "\" is not a program number (1 to 65535) or a range like 1-20";
            return false;
        }
        for (int p = low; p <= high; ++p) chosen.insert(p);
    }
    programs->assign(chosen.begin(), chosen.end());
    return true;
}

std::string ProgramFileName(int program) { return "program-" + std::to_string(program) + ".txt"; }

std::string ProgramText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

std::string ExportPrograms(const std::vector<int>& programs, const std::string& dir,
                           std::vector<ProgramExport>* results, const ExportProgress& progress) {
    results->clear();
    const int count = static_cast<int>(programs.size());
    for (int i = 0; i < count; ++i) {
        if (!g_connected) return "the link to the controller was lost";
        if (progress && !progress(i, count, 0, 0)) return "cancelled";
        ProgramExport result;
        result.program = programs[static_cast<std::size_t>(i)];
        std::vector<std::string> lines;
        const std::string read = ReadProgram(result.program, &lines, &result, progress, i, count);
        if (read == "missing" || read == "refused") {
            result.outcome = read == "missing" ? ProgramExport::Outcome::Missing
                                               : ProgramExport::Outcome::Refused;
            results->push_back(result);
            continue;
        }
        if (!read.empty()) return read + " at program " + std::to_string(result.program);
        result.outcome = ProgramExport::Outcome::Written;
        result.lines = static_cast<int>(lines.size());
        result.path = dir + "/" + ProgramFileName(result.program);
        std::string error;
        if (!WriteFileReplacing(result.path, ProgramText(lines), &error)) return error;
        results->push_back(result);
    }
    return "";
}
