/*
 * Turns Modbus addresses and request frames into short English text. Two constant tables pair
 * address ranges with names, one for registers and one for coils, and a shared linear search reads
 * either. The request describer decodes a frame, picks a verb from its function code, and looks up
 * the start address in the table that fits. No state is kept between calls, and the names are
 * string literals, so callers may hold the pointers but must not free them.
 */
#include "link/names.h"

#include <cstdio>
#include <iterator>

#include "link/framedecode.h"
#include "link/modbus.h"
#include "link/registermap.h"

namespace {

// One named run of addresses, first to first + count - 1. The "parameters" runs compute their
// count from neighbouring constants: the one after the parameter password starts at 152 and has
// 236 - 150 - 2 = 84 registers, so it ends at 235, just before the edit password.
struct Block {
    uint16_t first;
    // A length, not an end address. The first register entry can use the factory password's
    // address, 148, as its length only because it starts at 0.
    uint16_t count;
    const char* name;
};

// Registers, from the register map. A block ends where the next one starts.
constexpr Block kRegisters[] = {
    {REG_PARAM_PULSES_PER_MM, REG_PARAM_FACTORY_PASSWORD, "parameters"},
    {REG_PARAM_FACTORY_PASSWORD, 2, "factory password"},
    {REG_PARAM_PARAM_PASSWORD, 2, "parameter password"},
    {REG_PARAM_PARAM_PASSWORD + 2, REG_PARAM_EDIT_PASSWORD - REG_PARAM_PARAM_PASSWORD - 2,
     "parameters"},
    {REG_PARAM_EDIT_PASSWORD, 2, "edit password"},
    {REG_PARAM_EDIT_PASSWORD + 2, REG_PROGRAM_NUMBER - REG_PARAM_EDIT_PASSWORD - 2, "parameters"},
    {REG_PROGRAM_NUMBER, 1, "program number"},
    {REG_LINE_NUMBER, 2, "line number"},
    {REG_DELETE_FIRST, 4, "lines to delete"},
    {REG_LINE_FIELD_VALUES, REG_LINE_FIELD_BLOCK_COUNT, "line fields"},
    {REG_LINE_COMMAND_WORD, REG_LINE_COMMAND_WORD_COUNT, "command word"},
    {REG_LINE_FIELD_LETTERS, 6, "field letters"},
    {REG_EXECUTING_LINE_TEXT, REG_EXECUTING_LINE_TEXT_COUNT, "executing line text"},
    {REG_TOTAL_LINES, 2, "total lines"},
    {REG_CURRENT_LINE, 2, "current line"},
    {REG_JUMP_LINE, 2, "line to jump to"},
    {REG_ARRAY_ROWS, 1, "array rows"},
    {REG_ARRAY_COLUMNS, 1, "array columns"},
    {REG_TRANSFER_REPORT, REG_TRANSFER_REPORT_COUNT - 1, "file transfer report"},
    {REG_COMMAND_ARGUMENT, 2, "command argument"},
    {REG_MANUAL_TARGET, 8, "manual target"},
    {REG_LOOPS_TO_RUN, 2, "loops to run"},
    {REG_AUTO_PROGRAM, 1, "program to run"},
    {REG_STOP_REASON, 2, "stop reason"},
    {REG_STATE, 1, "state"},
    {REG_AXIS_POSITIONS, REG_AXIS_POSITIONS_COUNT, "axis positions"},
    {REG_PIECES_DONE, 2, "pieces done"},
    {REG_LOOPS_DONE, 2, "loops done"},
    {REG_EXECUTING_LINE_NUMBER, 2, "executing line number"},
    {REG_RUNNING_TOTAL_LINES, 2, "total lines of the run"},
    {REG_FIRMWARE_VERSION, 2, "firmware version"},
    {REG_REPLY, 1, "reply"},
    {REG_LINE_WINDOW, REG_LINE_WINDOW_COUNT, "line window"},
    {REG_FILE_ORIGIN, 8, "file origin"},
    {REG_FILE_TEXT, REG_FILE_TEXT_COUNT, "file text"},
};

// An entry with a count above 1 gives the same name to its whole range: coils 304 to 311 all read
// "jog", with no axis or direction. Addresses between entries, such as 57, have no name.
constexpr Block kCoils[] = {
    {COIL_RUN, 1, "run"},
    {COIL_STOP, 1, "stop"},
    {COIL_PAUSE, 1, "pause"},
    {COIL_NT_RUN, 1, "NT run"},
    {COIL_HOME, 1, "home"},
    {COIL_MOVE_TO_TARGET, 1, "move to target"},
    {COIL_NEXT_LINE, 1, "next line"},
    {COIL_PREVIOUS_LINE, 1, "previous line"},
    {COIL_JUMP_TO_LINE, 1, "jump to line"},
    {COIL_INSERT_LINE, 1, "insert line"},
    {COIL_DELETE_LINE, 1, "delete line"},
    {COIL_STORE_LINE, 1, "store line"},
    {COIL_DELETE_PROGRAM, 1, "delete program"},
    {COIL_NEXT_COMMAND_WORD, 1, "next command word"},
    {COIL_PREVIOUS_COMMAND_WORD, 1, "previous command word"},
    {COIL_MOUNT_USB, 1, "mount USB disk"},
    {COIL_COPY_USB_TO_FLASH, 1, "copy USB to flash"},
    {COIL_COPY_FLASH_TO_USB, 1, "copy flash to USB"},
    {COIL_LOOK_UP_USB_FILE, 1, "look up USB file"},
    {COIL_LOOK_UP_FLASH_FILE, 1, "look up flash file"},
    {COIL_RESTORE_DEFAULT_PARAMS, 1, "restore default parameters"},
    {COIL_END_FACTORY_SAVE, 1, "save factory settings"},
    {COIL_END_USER_SAVE, 1, "save parameters"},
    {COIL_END_USER_SAVE_2, 1, "save parameters (second)"},
    {COIL_FACTORY_TO_USB, 1, "factory settings to USB"},
    {COIL_FACTORY_FROM_USB, 1, "factory settings from USB"},
    {COIL_ENTER_AUTO, 1, "enter automatic mode"},
    {COIL_ENTER_MANUAL, 1, "enter manual mode"},
    {COIL_ENTER_EDIT, 1, "enter edit mode"},
    {COIL_ENTER_IO, 1, "enter I/O mode"},
    {COIL_ENTER_PARAMS, 1, "enter parameter setting"},
    {COIL_LEAVE_MODE, 1, "leave mode"},
    {COIL_ENTER_FACTORY, 1, "enter factory settings"},
    {COIL_ENTER_VIEW, 1, "enter view mode"},
    {COIL_ENTER_TRANSFER, 1, "enter file transfer"},
    {COIL_NEXT_PAGE, 1, "next page"},
    {COIL_PREVIOUS_PAGE, 1, "previous page"},
    {COIL_LINE_FIELD_FLAGS, COIL_LINE_FIELD_COUNT, "line field flags"},
    {COIL_LINE_NEW, 1, "new line marker"},
    {COIL_ARRAY_COLUMN_FIRST, 1, "array column first"},
    {COIL_INPUTS, COIL_INPUT_COUNT, "inputs"},
    {COIL_ALARM_INPUTS, 4, "alarm inputs"},
    {COIL_HOME_INPUTS, 4, "home inputs"},
    {COIL_PLUS_LIMIT_INPUTS, 4, "plus limit inputs"},
    {COIL_MINUS_LIMIT_INPUTS, 4, "minus limit inputs"},
    {COIL_OUTPUTS, COIL_OUTPUT_COUNT, "outputs"},
    {COIL_PARAM_FLAGS, COIL_PARAM_FLAG_COUNT, "parameter flags"},
    {COIL_JOG_FIRST, COIL_JOG_COUNT, "jog"},
    {COIL_STORE_FILE_SETTINGS, 1, "store file settings"},
    {COIL_ENTER_FILE_SETTING, 1, "enter file setting"},
    {COIL_WARNINGS, COIL_WARNING_COUNT, "warnings"},
    {COIL_INDEPENDENT_ORIGIN, 1, "independent origin"},
};

// N is deduced from the array, so a table can grow without a separate size to keep in step.
template <size_t N>
const char* Find(const Block (&blocks)[N], uint16_t address)
{
    for (const Block& block : blocks) {
        // The first test must come first. Both operands are promoted to int, so address 5 against
        // a block at 148 would give -143, which is less than any count and would match wrongly.
        if (address >= block.first && address - block.first < block.count)
            return block.name;
    }
    // Empty rather than null, so callers can read the first character or print the result without
    // a check.
    return "";
}

}  // namespace

const char* RegisterName(uint16_t address)
{
    return Find(kRegisters, address);
}

const char* CoilName(uint16_t address)
{
    return Find(kCoils, address);
}

void DescribeRequest(const uint8_t* frame, uint32_t length, char* text, uint32_t size)
{
    // With no room even for the terminating zero, the buffer must not be touched.
    if (size == 0)
        return;
    // Set before decoding, so each early return below leaves an empty string.
    text[0] = '\0';
    ModbusFrameView request;
    if (!Modbus_DecodeRequest(frame, length, &request))
        return;
    const uint16_t start = request.start;
    const uint16_t count = request.quantity;
    // Selects the name table further down, since the two address spaces overlap.
    const bool coils = request.bits;
    const char* verb = nullptr;
    switch (request.function) {
    case MB_FC_READ_COILS:
        verb = "read coils";
        break;
    case MB_FC_READ_DISCRETE_INPUTS:
        verb = "read inputs";
        break;
    // Holding registers get the bare verbs "read" and "write", for single and multiple writes
    // alike; the other kinds are spelled out.
    case MB_FC_READ_HOLDING_REGISTERS:
        verb = "read";
        break;
    case MB_FC_READ_INPUT_REGISTERS:
        verb = "read input registers";
        break;
    case MB_FC_WRITE_SINGLE_COIL:
        verb = "write coil";
        break;
    case MB_FC_WRITE_SINGLE_REGISTER:
        verb = "write";
        break;
    case MB_FC_WRITE_MULTIPLE_COILS:
        verb = "write coils";
        break;
    case MB_FC_WRITE_MULTIPLE_REGISTERS:
        verb = "write";
        break;
    // Leaves the text empty for other functions, so verb is never null when it is printed.
    default:
        return;
    }
    // Address 249 shows why the choice matters: it is "parameter flags" as a coil but "program
    // number" as a register. Only the start address is looked up, so a read of 415-423 is labelled
    // "state" although it also covers the axis positions.
    const char* name = coils ? CoilName(start) : RegisterName(start);
    // Avoids a trailing space when the address has no name.
    const char* gap = *name != '\0' ? " " : "";
    // A count of 0 also takes this branch; in the range form, start 0 with count 0 would wrap to a
    // huge last address. For 416 with count 8 the last is 416 + 8 - 1 = 423. Written values are
    // never printed, so a password write shows only its addresses and name.
    if (count <= 1)
        std::snprintf(text, size, "%s %u%s%s", verb, static_cast<unsigned>(start), gap, name);
    else
        std::snprintf(text, size, "%s %u-%u%s%s", verb, static_cast<unsigned>(start),
                      static_cast<unsigned>(start + count - 1u), gap, name);
}
