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

std::string Trimmed(const std::string& s)
{
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool ParseNumber(const std::string& text, int* value)
{
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    *value = std::stoi(text);
    return *value >= 1 && *value <= kMaxProgram;
}

struct FoundProgram {
    int program = 0;
    int lines = 0;  // as the flash look-up reports them
};

// The flash report of one look-up: registers 388 (exists) to 392 (lines, 32-bit).
constexpr uint16_t kReportCount = REG_FLASH_FILE_LINES + 2 - REG_FLASH_FILE_EXISTS;

// Looks `program` up in the flash (the transfer mode is entered). False when the link is
// lost; else `exists` and `lines` as the controller reports them.
bool LookUp(int program, bool* exists, int* lines)
{
    uint16_t report[kReportCount] = {};
    if (WriteRegister(REG_FLASH_FILE_NUMBER, static_cast<uint32_t>(program)) != ACCESS_OK ||
        WriteCoil(COIL_LOOK_UP_FLASH_FILE, 1) != ACCESS_OK ||
        ReadRegisters(REG_FLASH_FILE_EXISTS, kReportCount, report) != ACCESS_OK)
        return false;
    *exists = report[0] != 0;
    const int at = REG_FLASH_FILE_LINES - REG_FLASH_FILE_EXISTS;
    *lines = static_cast<int>(static_cast<uint32_t>(report[at]) |
                              (static_cast<uint32_t>(report[at + 1]) << 16));
    return true;
}

constexpr const char* kLinkLost = "the link to the controller was lost";

// The transfer mode's look-ups of every requested program. "" when gone through.
std::string FindPrograms(const ExportRequest& request, std::vector<FoundProgram>* found,
                         std::vector<ProgramExport>* missing, const ExportProgress& progress)
{
    if (CommandWithReply(COIL_ENTER_TRANSFER, REPLY_TRANSFER_ENTERED, request.password) !=
        ACCESS_OK) {
        if (!g_connected)
            return kLinkLost;
        CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
        return "the controller refused the Up/Down Load password (or is running a program): "
               "no program was looked up";
    }
    // The number the Upload and Download screen shows, given back afterwards.
    const uint16_t shown = ReadRegister(REG_FLASH_FILE_NUMBER);
    const int count = static_cast<int>(request.programs.size());
    std::string stop;
    for (int i = 0; i < count && stop.empty(); ++i) {
        const int program = request.programs[static_cast<std::size_t>(i)];
        if (progress && !progress(ExportStep{true, i, count, program, 0, 0})) {
            stop = "cancelled";
            break;
        }
        bool exists = false;
        int lines = 0;
        if (!LookUp(program, &exists, &lines))
            return kLinkLost;
        if (exists) {
            found->push_back({program, lines});
        } else if (request.named) {
            ProgramExport result;
            result.program = program;
            result.outcome = ProgramExport::Outcome::Missing;
            missing->push_back(result);
        }
    }
    bool unused = false;
    int unusedLines = 0;
    if (!LookUp(shown, &unused, &unusedLines))
        return kLinkLost;
    CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
    if (!g_connected)
        return kLinkLost;
    return stop;
}

// One program through the view gate into `lines`. "" when read; "refused" when the
// controller did not enter the view; else the reason the export stops.
std::string ReadProgram(const FoundProgram& program, std::vector<std::string>* lines,
                        ProgramExport* result, const ExportProgress& progress, int index, int count)
{
    WriteRegister(REG_PROGRAM_NUMBER, static_cast<uint32_t>(program.program));
    if (CommandWithReply(COIL_ENTER_VIEW, REPLY_VIEW_ENTERED, kNoArgument) != ACCESS_OK) {
        if (!g_connected)
            return kLinkLost;
        CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
        return "refused";
    }
    const int32_t total = ReadRegister32(REG_TOTAL_LINES);
    uint16_t window[REG_LINE_WINDOW_COUNT];
    std::string stop;
    for (int first = 0; g_connected && first < total; first += REG_LINE_WINDOW_LINES) {
        const int onPage = std::min<int32_t>(REG_LINE_WINDOW_LINES, total - first);
        for (int read = 0; read < onPage && g_connected; read += kLinesPerRead) {
            const int n = std::min(kLinesPerRead, onPage - read);
            ReadRegisters(REG_LINE_WINDOW_LINE(read),
                          static_cast<uint16_t>(n * TEXT_LINE_REGISTERS),
                          window + read * TEXT_LINE_REGISTERS);
        }
        for (int j = 0; j < onPage && g_connected; ++j) {
            const uint16_t* regs = window + j * TEXT_LINE_REGISTERS;
            std::string text = RegisterTextToString(regs, TEXT_LINE_REGISTERS, TEXT_LINE_CHARS);
            if (text.size() == static_cast<std::size_t>(TEXT_LINE_CHARS))
                result->fullLines.push_back(first + j + 1);
            lines->push_back(std::move(text));
        }
        const ExportStep step{false, index, count, program.program, static_cast<int>(lines->size()),
                              total};
        if (progress && !progress(step)) {
            stop = "cancelled";
            break;
        }
        if (first + REG_LINE_WINDOW_LINES < total)
            WriteCoil(COIL_NEXT_PAGE, 1);
    }
    if (!g_connected)
        return kLinkLost;
    CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
    return stop;
}

}  // namespace

bool ParseProgramList(const std::string& text, std::vector<int>* programs, std::string* error)
{
    std::set<int> chosen;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t comma = text.find(',', from);
        if (comma == std::string::npos)
            comma = text.size();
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
        for (int p = low; p <= high; ++p)
            chosen.insert(p);
    }
    programs->assign(chosen.begin(), chosen.end());
    return true;
}

std::string ProgramFileName(int program)
{
    return "program-" + std::to_string(program) + ".txt";
}

std::string ProgramText(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

std::vector<int> EveryProgramNumber()
{
    std::vector<int> programs;
    for (int p = kFirstProgram; p <= kLastLookedUpProgram; ++p)
        programs.push_back(p);
    return programs;
}

std::string ExportPrograms(const ExportRequest& request, const std::string& dir,
                           std::vector<ProgramExport>* results, const ExportProgress& progress)
{
    results->clear();
    if (!g_connected)
        return kLinkLost;
    // The number the main window's screens were last given, given back afterwards.
    const uint16_t given = ReadRegister(REG_PROGRAM_NUMBER);
    std::vector<FoundProgram> found;
    std::vector<ProgramExport> missing;
    std::string stop = FindPrograms(request, &found, &missing, progress);
    const int count = static_cast<int>(found.size());
    for (int i = 0; i < count && stop.empty(); ++i) {
        ProgramExport result;
        result.program = found[static_cast<std::size_t>(i)].program;
        std::vector<std::string> lines;
        if (progress && !progress(ExportStep{false, i, count, result.program, 0,
                                             found[static_cast<std::size_t>(i)].lines})) {
            stop = "cancelled";
            break;
        }
        const std::string read =
            ReadProgram(found[static_cast<std::size_t>(i)], &lines, &result, progress, i, count);
        if (read == "refused") {
            result.outcome = ProgramExport::Outcome::Refused;
            results->push_back(result);
            continue;
        }
        if (!read.empty()) {
            stop = read + " at program " + std::to_string(result.program);
            break;
        }
        result.outcome = ProgramExport::Outcome::Written;
        result.lines = static_cast<int>(lines.size());
        result.path = dir + "/" + ProgramFileName(result.program);
        if (!WriteFileReplacing(result.path, ProgramText(lines), &stop))
            break;
        results->push_back(result);
    }
    if (g_connected)
        WriteRegister(REG_PROGRAM_NUMBER, given);
    results->insert(results->end(), missing.begin(), missing.end());
    std::stable_sort(
        results->begin(), results->end(),
        [](const ProgramExport& a, const ProgramExport& b) { return a.program < b.program; });
    return stop;
}
