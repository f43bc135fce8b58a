/*
 * Reads a set of fields into g_parameterImage with few transactions. Fields are sorted by address
 * and merged into runs, registers first and then coils; each run is read in one go and its values
 * are handed to the fields inside it. The first refused block sets a flag that outlasts the call,
 * and from then on reads go field by field. BlockReadTransactions uses the same runs and flag, so
 * its count follows the way the next read will go.
 */
#include "params/blockread.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "link/access.h"
#include "link/modbus.h"

namespace {

constexpr uint16_t kMaxRegisters = 125;  // a read of holding registers
constexpr uint16_t kMaxCoils = 2000;     // a read of coils
constexpr uint16_t kRegisterBridge = 8;  // 16 bytes: less than a request, answer and gaps
constexpr uint16_t kCoilBridge = 128;    // 16 bytes
constexpr std::size_t kMaxFields = 256;  // more than a set has

bool g_blocksRefused = false;

// Covers the items from start up to, but not including, start + count, gaps included.
struct Run {
    bool coils;
    uint16_t start;
    uint16_t count;
};

struct Runs {
    std::array<Run, kMaxFields> runs{};
    std::size_t count = 0;
};

// The runs of one kind of item: `order` holds the fields by address.
void AddRuns(std::span<const ParameterField> fields, bool coils, Runs* out)
{
    std::array<const ParameterField*, kMaxFields> order{};
    std::size_t n = 0;
    for (const ParameterField& f : fields) {
        if (f.IsCoil() == coils && n < order.size())
            order[n++] = &f;
    }
    // Merging looks at the latest run alone, so it relies on rising addresses.
    std::sort(
        order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n),
        [](const ParameterField* a, const ParameterField* b) { return a->address < b->address; });
    const uint16_t limit = coils ? kMaxCoils : kMaxRegisters;
    const uint16_t bridge = coils ? kCoilBridge : kRegisterBridge;
    Run* run = nullptr;
    for (std::size_t i = 0; i < n; ++i) {
        const ParameterField& f = *order[i];
        const int end = f.address + f.Items();
        if (run != nullptr) {
            const int runEnd = run->start + run->count;
            // With a run over registers 68-69, runEnd is 70: a field at 76 joins, as 76 is within
            // 70 + 8, and the count becomes 9. A field at 79 starts a new run, as does one that
            // would push the run past the limit.
            if (f.address <= runEnd + bridge && end - run->start <= limit) {
                // The larger end is kept because a field may lie wholly inside what the run
                // already covers.
                run->count = static_cast<uint16_t>(std::max(runEnd, end) - run->start);
                continue;
            }
        }
        run = &out->runs[out->count++];
        *run = {coils, f.address, static_cast<uint16_t>(f.Items())};
    }
}

Runs RunsOf(std::span<const ParameterField> fields)
{
    Runs runs;
    AddRuns(fields, false, &runs);
    AddRuns(fields, true, &runs);
    return runs;
}

// Reads one run and stores the fields inside it; the access status.
int ReadRun(const Run& run, std::span<const ParameterField> fields)
{
    if (run.coils) {
        std::array<uint8_t, (kMaxCoils + 7) / 8> bits{};
        const int status = ReadBits(run.start, run.count, bits.data());
        if (status != ACCESS_OK)
            return status;
        for (const ParameterField& f : fields) {
            if (f.IsCoil() && f.address >= run.start && f.address < run.start + run.count)
                f.Set(Modbus_PackedBit(bits.data(), f.address - run.start));
        }
        return ACCESS_OK;
    }
    std::array<uint16_t, kMaxRegisters> regs{};
    const int status = ReadRegisters(run.start, run.count, regs.data());
    if (status != ACCESS_OK)
        return status;
    for (const ParameterField& f : fields) {
        // The whole field must lie in the run, both registers of a 32-bit one, or regs[at + 1]
        // below would reach past what was read.
        if (f.IsCoil() || f.address < run.start || f.address + f.Items() > run.start + run.count)
            continue;
        const std::size_t at = f.address - run.start;
        // The low word comes first: registers 1 and 2 give 1 + 2 * 65536 = 131073. The shift is
        // done unsigned so that a high word with its top bit set still yields the right negative
        // value.
        if (f.width == FieldWidth::Int32)
            f.Set(static_cast<int32_t>(static_cast<uint32_t>(regs[at]) |
                                       (static_cast<uint32_t>(regs[at + 1]) << 16)));
        else
            f.Set(regs[at]);
    }
    return ACCESS_OK;
}

SetReadResult ReadFieldByField(std::span<const ParameterField> fields,
                               const std::function<bool()>& step)
{
    for (const ParameterField& f : fields) {
        if (!ReadParameterField(f))
            return SetReadResult::LinkLost;
        // Asked after the last field too, so a cancel there reports Cancelled although all fields
        // have been read.
        if (!step())
            return SetReadResult::Cancelled;
    }
    return SetReadResult::Done;
}

}  // namespace

SetReadResult ReadFieldsInBlocks(std::span<const ParameterField> fields,
                                 const std::function<bool()>& step)
{
    if (!g_connected)
        return SetReadResult::LinkLost;
    if (g_blocksRefused)
        return ReadFieldByField(fields, step);
    const Runs runs = RunsOf(fields);
    for (std::size_t i = 0; i < runs.count; ++i) {
        const int status = ReadRun(runs.runs[i], fields);
        // Silence is treated like an exception answer, while other failures end the read without
        // giving up on blocks.
        if (status == MB_ERR_FUNCTION || status == MB_ERR_TIMEOUT) {
            // Refused: an exception answer, or none. The link goes as after any failure; it is
            // opened again, and the set goes field by field from its start.
            g_blocksRefused = true;
            if (ReopenControllerLink() != ACCESS_OK)
                return SetReadResult::LinkLost;
            // Starts again from the first field, and the steps already reported for blocks are not
            // taken back. The caller may therefore see more steps than BlockReadTransactions
            // promised beforehand.
            return ReadFieldByField(fields, step);
        }
        if (status != ACCESS_OK)
            return SetReadResult::LinkLost;
        if (!step())
            return SetReadResult::Cancelled;
    }
    return SetReadResult::Done;
}

// The answer can change after a read, from the number of runs to one per field, so take it afresh
// before each read.
int BlockReadTransactions(std::span<const ParameterField> fields)
{
    if (g_blocksRefused)
        return static_cast<int>(fields.size());
    return static_cast<int>(RunsOf(fields).count);
}

bool ParameterBlocksRefused()
{
    return g_blocksRefused;
}
void ResetParameterBlocksRefused()
{
    g_blocksRefused = false;
}
