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
constexpr int kRegistersPerRead = 125;  // the most one read of holding registers may ask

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

// Looks `program` up in the flash (the transfer mode is entered): the number to register
// 387 and the look-up command. The report stays in registers 388-392.
bool StartLookUp(int program)
{
    return WriteRegister(REG_FLASH_FILE_NUMBER, static_cast<uint32_t>(program)) == ACCESS_OK &&
           WriteCoil(COIL_LOOK_UP_FLASH_FILE, 1) == ACCESS_OK;
}

// Looks `program` up and reads whether it exists (register 388 alone: the line count comes
// from the view, which shows what it counts). False when the link is lost.
bool LookUp(int program, bool* exists)
{
    uint16_t found = 0;
    if (!StartLookUp(program) || ReadRegisters(REG_FLASH_FILE_EXISTS, 1, &found) != ACCESS_OK)
        return false;
    *exists = found != 0;
    return true;
}

// The order of the look-ups: the requested one, with the number the Upload and Download
// screen shows (register 387) moved to the end, so that its report is the last one and needs
// no look-up of its own afterwards.
std::vector<int> LookUpOrder(const std::vector<int>& programs, int shown)
{
    std::vector<int> order;
    order.reserve(programs.size());
    bool shownAsked = false;
    for (const int p : programs) {
        if (p == shown)
            shownAsked = true;
        else
            order.push_back(p);
    }
    if (shownAsked)
        order.push_back(shown);
    return order;
}

constexpr const char* kLinkLost = "the link to the controller was lost";

// The transfer mode's look-ups of every requested program, into `found` (in the request's
// order) and `missing`. "" when gone through.
std::string FindPrograms(const ExportRequest& request, std::vector<int>* found,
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
    const std::vector<int> order = LookUpOrder(request.programs, shown);
    const int count = static_cast<int>(order.size());
    std::set<int> present;
    std::string stop;
    int last = -1;  // the number whose report registers 388-392 hold
    for (int i = 0; i < count; ++i) {
        const int program = order[static_cast<std::size_t>(i)];
        if (progress && !progress(ExportStep{true, i, count, program, 0, 0})) {
            stop = "cancelled";
            break;
        }
        bool exists = false;
        if (!LookUp(program, &exists))
            return kLinkLost;
        last = program;
        if (exists) {
            present.insert(program);
        } else if (request.named) {
            ProgramExport result;
            result.program = program;
            result.outcome = ProgramExport::Outcome::Missing;
            missing->push_back(result);
        }
    }
    for (const int p : request.programs) {
        if (present.count(p) != 0)
            found->push_back(p);
    }
    // The report of the shown number again (its answer is not needed: it is the screen's).
    if (last != shown && !StartLookUp(shown))
        return kLinkLost;
    CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
    if (!g_connected)
        return kLinkLost;
    return stop;
}

// Reads the first `lines` lines of the window into `window`, in blocks as large as a read
// allows. A block that ends within a line whose text has ended in it (a NUL among the
// characters read) leaves the rest of that line unread: it holds nothing the line shows.
bool ReadWindow(int lines, uint16_t* window)
{
    const int needed = lines * TEXT_LINE_REGISTERS;
    int at = 0;
    while (at < needed) {
        const int n = std::min(kRegistersPerRead, needed - at);
        if (ReadRegisters(static_cast<uint16_t>(REG_LINE_WINDOW + at), static_cast<uint16_t>(n),
                          window + at) != ACCESS_OK)
            return false;
        at += n;
        const int lineStart = at - at % TEXT_LINE_REGISTERS;
        if (at == lineStart || at == needed)
            continue;
        const bool ended = std::any_of(window + lineStart, window + at,
                                       [](uint16_t r) { return (r & 0xFF) == 0 || (r >> 8) == 0; });
        if (ended) {
            std::fill(window + at, window + lineStart + TEXT_LINE_REGISTERS, uint16_t{0});
            at = lineStart + TEXT_LINE_REGISTERS;
        }
    }
    return true;
}

// One program through the view gate into `lines`. "" when read; "refused" when the
// controller did not enter the view; else the reason the export stops.
std::string ReadProgram(int program, std::vector<std::string>* lines, ProgramExport* result,
                        const ExportProgress& progress, int index, int count)
{
    WriteRegister(REG_PROGRAM_NUMBER, static_cast<uint32_t>(program));
    if (CommandWithReply(COIL_ENTER_VIEW, REPLY_VIEW_ENTERED, kNoArgument) != ACCESS_OK) {
        if (!g_connected)
            return kLinkLost;
        CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
        return "refused";
    }
    const int32_t total = ReadRegister32(REG_TOTAL_LINES);
    std::string stop;
    if (progress && !progress(ExportStep{false, index, count, program, 0, total}))
        stop = "cancelled";
    uint16_t window[REG_LINE_WINDOW_COUNT];
    for (int first = 0; stop.empty() && g_connected && first < total;
         first += REG_LINE_WINDOW_LINES) {
        const int onPage = std::min<int32_t>(REG_LINE_WINDOW_LINES, total - first);
        if (!ReadWindow(onPage, window))
            break;
        for (int j = 0; j < onPage; ++j) {
            const uint16_t* regs = window + j * TEXT_LINE_REGISTERS;
            std::string text = RegisterTextToString(regs, TEXT_LINE_REGISTERS, TEXT_LINE_CHARS);
            if (text.size() == static_cast<std::size_t>(TEXT_LINE_CHARS))
                result->fullLines.push_back(first + j + 1);
            lines->push_back(std::move(text));
        }
        const ExportStep step{false, index, count, program, static_cast<int>(lines->size()), total};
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
    std::vector<int> found;
    std::vector<ProgramExport> missing;
    std::string stop = FindPrograms(request, &found, &missing, progress);
    const int count = static_cast<int>(found.size());
    for (int i = 0; i < count && stop.empty(); ++i) {
        ProgramExport result;
        result.program = found[static_cast<std::size_t>(i)];
        std::vector<std::string> lines;
        const std::string read = ReadProgram(result.program, &lines, &result, progress, i, count);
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
