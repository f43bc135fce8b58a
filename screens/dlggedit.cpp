/*
 * Moves one program line between the controller's registers and the screen's controls. A fast
 * timer brings in what changed on the controller, two slower ones show the counters and the
 * command word, and the buttons write values, set a command coil and then mostly reread the whole
 * line. The members hold the values last shown, which decide what a timer may overwrite, and the
 * raw field block, which is the base for every write of the fields. RefreshEditedLine maintains
 * both, together with the clean flag that Position and Save check before they send anything.
 */
#include "screens/dlggedit.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "link/access.h"
#include "link/cleanread.h"
#include "link/registermap.h"
#include "res/edit_program.h"
#include "res/icons.h"
#include "screens/edittext.h"
#include "screens/typedfield.h"

namespace {

using namespace res::edit_program;

constexpr int kLineTimer = 1;  // changes-only refresh of the edited line
constexpr int kLinePeriodMs = 100;
constexpr int kCounterTimer = 2;  // line counters and the NEW marker
constexpr int kCounterPeriodMs = 800;
constexpr int kWordTimer = 3;  // command word and letters
constexpr int kWordPeriodMs = 900;

constexpr uint8_t kCommand = 1;
constexpr uint16_t kLineNumberRegisters = 2;
// Rounds up to whole bytes, as the flags arrive eight to a byte: 6 flags need (6 + 7) / 8 = 1
// byte, 9 would need 2.
constexpr uint16_t kFlagBytes = (COIL_LINE_FIELD_COUNT + 7) / 8;

// Buffers and loops below mix the counts of the register map with those of the line format; if
// they differed, a read could overrun its buffer or a loop its data.
static_assert(LINE_FIELD_COUNT == COIL_LINE_FIELD_COUNT);
static_assert(LINE_FIELD_BLOCK_REGISTERS == REG_LINE_FIELD_BLOCK_COUNT);
static_assert(COMMAND_WORD_READ_REGISTERS == REG_LINE_COMMAND_WORD_COUNT);

const ValueForm kLineNumberForm = FormOf(ValueWidth::Int32, false);
// Field values are shown in hundredths and may carry decimals, so their form differs from that of
// the line numbers.
const ValueForm kFieldValueForm = FormOf(ValueWidth::Int32, true);

uint8_t Bit(const uint8_t* packed, int i)
{
    return Modbus_PackedBit(packed, static_cast<uint32_t>(i));
}

}  // namespace

CEditProgramDlg::CEditProgramDlg() : JogDialog(res::kEditProgramDialog)
{
    OnCommand(IDC_POSITION, &CEditProgramDlg::OnPosition);
    OnCommand(IDC_PREVIOUS_LINE, &CEditProgramDlg::OnPreviousLine);
    OnCommand(IDC_NEXT_LINE, &CEditProgramDlg::OnNextLine);
    OnCommand(IDC_JUMP, &CEditProgramDlg::OnJump);
    OnCommand(IDC_INSERT, &CEditProgramDlg::OnInsert);
    OnCommand(IDC_DELETE, &CEditProgramDlg::OnDelete);
    OnCommand(IDC_DELETE_LINES, &CEditProgramDlg::OnDeleteLines);
    OnCommand(IDC_PREVIOUS_WORD, &CEditProgramDlg::OnPreviousWord);
    OnCommand(IDC_NEXT_WORD, &CEditProgramDlg::OnNextWord);
    OnCommand(IDC_UPDATE, &CEditProgramDlg::OnUpdate);
    OnCommand(IDC_SAVE, &CEditProgramDlg::OnSave);
}

bool CEditProgramDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();
    SetNumberForm(IDC_N_NUMBER, ui::NumberForm::Signed);  // shows a signed 32-bit number
    SetDlgItemIcon(IDC_NEW_MARKER, &res::kBlankIcon);
    // Has to be a full refresh: the remembered values start at 0, so a changes-only one would
    // leave a field whose value really is 0 unshown.
    RefreshEditedLine(true);
    SetEditInt(*this, IDC_PROGRAM, ReadRegister(REG_PROGRAM_NUMBER));
    SetTimer(kLineTimer, kLinePeriodMs);
    SetTimer(kCounterTimer, kCounterPeriodMs);
    SetTimer(kWordTimer, kWordPeriodMs);
    return true;
}

void CEditProgramDlg::RefreshEditedLine(bool full)
{
    uint16_t block[LINE_FIELD_BLOCK_REGISTERS] = {};
    uint16_t number[kLineNumberRegisters] = {};
    uint8_t flags[kFlagBytes] = {};
    bool haveBlock = false, haveNumber = false, haveFlags = false;
    // Between the reads of a timer's refresh input runs, so a click waits for one read, not
    // three. The refresh stops there when the screen has closed meanwhile, or when a button's
    // handler has refreshed the line: what this one read is older than what that one showed.
    const unsigned refresh = ++m_refreshes;
    bool stopped = false;
    // Tells whether the reads may continue. A full refresh goes straight on and lets no input in.
    // For a timer's refresh, say number 7, a click on Next Line during LetInputRun starts number
    // 8; the counter no longer matches, and 7 gives up. Once stopped it stays stopped and runs no
    // more input.
    const auto goOn = [&] {
        stopped = stopped || (!full && !(LetInputRun() && m_refreshes == refresh));
        return !stopped;
    };
    // What Position and Save write back comes from here: a refresh on a line that is not
    // clean shows nothing new, and nothing is written until a clean one.
    const int read = ReadClean(
        [&] {
            if (stopped)
                return static_cast<int>(ACCESS_OK);  // nothing more is read
            // Each read records its own success, and the lambda reports ACCESS_OK regardless, so
            // one failed block does not keep the other two from being shown.
            haveBlock = ReadRegisters(REG_LINE_FIELD_VALUES, LINE_FIELD_BLOCK_REGISTERS, block) ==
                        ACCESS_OK;
            if (!goOn())
                return static_cast<int>(ACCESS_OK);
            haveNumber = ReadRegisters(REG_LINE_NUMBER, kLineNumberRegisters, number) == ACCESS_OK;
            if (!goOn())
                return static_cast<int>(ACCESS_OK);
            haveFlags = ReadBits(COIL_LINE_FIELD_FLAGS, COIL_LINE_FIELD_COUNT, flags) == ACCESS_OK;
            return static_cast<int>(ACCESS_OK);
        },
        AfterRead::FrameGap);
    // Leaves before m_readClean is set, so a refresh that gave up does not replace the verdict of
    // the newer one that overtook it.
    if (stopped)
        return;
    m_readClean = read != ACCESS_NOISY;
    if (!m_readClean) {
        return;
    }

    // Kept even when no field value changed, because WriteFieldBlock also sends back the words of
    // the block that are not field values.
    if (haveBlock) {
        std::copy(std::begin(block), std::end(block), std::begin(m_fieldBlock));
    }
    if (haveNumber) {
        const int32_t n = RegistersToInt32(number);
        // Compared with the value last shown, not with the text in the control. If 120 was shown
        // and the user has typed 125, another read of 120 leaves the 125 alone; a read of 130
        // replaces it.
        if (full || n != m_nLineNumber) {
            m_nLineNumber = n;
            SetEditInt(*this, IDC_N_NUMBER, n);
        }
    }
    for (int i = 0; haveBlock && i < LINE_FIELD_COUNT; ++i) {
        const int32_t value = FieldBlockValue(block, i);
        if (full || value != m_fieldValues[i]) {
            m_fieldValues[i] = value;
            SetEditHundredths(*this, IDC_FIELD_VALUE[i], value);
        }
    }
    for (int i = 0; haveFlags && i < LINE_FIELD_COUNT; ++i) {
        const uint8_t flag = Bit(flags, i);
        // The same rule for the check boxes: a box the user has switched stays so until the
        // controller's own flag changes.
        if (full || flag != m_fieldFlags[i]) {
            m_fieldFlags[i] = flag;
            CheckDlgButton(IDC_FIELD_FLAG[i], flag);
        }
    }
}

void CEditProgramDlg::OnTimer(int timerId)
{
    if (timerId == kLineTimer) {
        RefreshEditedLine(false);
    } else if (timerId == kCounterTimer) {
        ShowCounters();
    } else {
        ShowCommandWord();
    }
    ui::Dialog::OnTimer(timerId);
}

void CEditProgramDlg::ShowCounters()
{
    SetEditInt(*this, IDC_CURRENT_LINE, ReadRegister32(REG_CURRENT_LINE));
    if (!LetInputRun())
        return;
    SetEditInt(*this, IDC_TOTAL_LINES, ReadRegister32(REG_TOTAL_LINES));
    if (!LetInputRun())
        return;
    SetDlgItemIcon(IDC_NEW_MARKER, ReadCoil(COIL_LINE_NEW) ? &res::kNewIcon : &res::kBlankIcon);
}

// The command word and the six letters, shown whether or not they changed; a failed read
// keeps what was shown.
void CEditProgramDlg::ShowCommandWord()
{
    uint16_t word[COMMAND_WORD_READ_REGISTERS] = {};
    if (ReadRegisters(REG_LINE_COMMAND_WORD, COMMAND_WORD_READ_REGISTERS, word) == ACCESS_OK) {
        SetDlgItemText(IDC_COMMAND_WORD, RegisterTextToString(word, COMMAND_WORD_READ_REGISTERS,
                                                              COMMAND_WORD_READ_CHARS));
    }
    if (!LetInputRun())
        return;
    uint16_t letters[LINE_FIELD_COUNT] = {};
    if (ReadRegisters(REG_LINE_FIELD_LETTERS, LINE_FIELD_COUNT, letters) == ACCESS_OK) {
        for (int i = 0; i < LINE_FIELD_COUNT; ++i) {
            SetDlgItemText(IDC_FIELD_LETTER[i], LetterForCode(letters[i]));
        }
    }
}

// The typed field values, each named by the letter it shows; false (and the field refused)
// when one is no value of its field.
bool CEditProgramDlg::TakeFieldValues(int32_t* values)
{
    std::vector<TypedField> fields;
    for (int i = 0; i < LINE_FIELD_COUNT; ++i) {
        const std::string letter = GetDlgItemText(IDC_FIELD_LETTER[i]);
        // The caption names the field in a refusal. While no letter is shown it falls back to the
        // position counted from 1, so index 2 is called "field 3".
        fields.push_back(
            {IDC_FIELD_VALUE[i], kFieldValueForm,
             "Parameters(0.01mm) " + (letter.empty() ? "field " + std::to_string(i + 1) : letter)});
    }
    return TakeTypedValues(*this, fields, values);
}

// The taken field values into the field block, with the controller's own words as last read.
void CEditProgramDlg::WriteFieldBlock(const int32_t* values)
{
    uint16_t block[LINE_FIELD_BLOCK_REGISTERS];
    // Starts from the last block read and replaces only the field values. Starting from zeros
    // would overwrite the controller's own words when the whole block is written.
    std::copy(std::begin(m_fieldBlock), std::end(m_fieldBlock), std::begin(block));
    for (int i = 0; i < LINE_FIELD_COUNT; ++i) {
        SetFieldBlockValue(block, i, values[i]);
    }
    WriteRegisters(REG_LINE_FIELD_VALUES, LINE_FIELD_BLOCK_REGISTERS, block);
}

void CEditProgramDlg::OnPosition()
{
    if (!m_readClean) {
        MessageBox(LINK_NOISY_MESSAGE);
        return;
    }
    int32_t values[LINE_FIELD_COUNT];
    if (!TakeFieldValues(values))
        return;
    // The target has to be in the registers before the coil starts the move, or the controller
    // would move to the values it held before.
    WriteFieldBlock(values);
    WriteCoil(COIL_MOVE_TO_TARGET, kCommand);
}

void CEditProgramDlg::OnPreviousLine()
{
    WriteCoil(COIL_PREVIOUS_LINE, kCommand);
    // The cursor has moved, so the full refresh replaces everything shown, including text typed
    // for the line just left and not saved. It also makes a timer refresh that was under way give
    // up.
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnNextLine()
{
    WriteCoil(COIL_NEXT_LINE, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnJump()
{
    int32_t line = 0;
    if (!TakeTypedValue(*this, {IDC_JUMP_LINE, kLineNumberForm, "Jump to Line"}, &line))
        return;
    // The line number goes first, because the coil acts on what the register holds at that moment.
    WriteRegister32(REG_JUMP_LINE, line);
    WriteCoil(COIL_JUMP_TO_LINE, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnInsert()
{
    WriteCoil(COIL_INSERT_LINE, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnDelete()
{
    WriteCoil(COIL_DELETE_LINE, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnDeleteLines()
{
    const TypedField fields[] = {{IDC_DELETE_FIRST, kLineNumberForm, "Delete Lines (first line)"},
                                 {IDC_DELETE_LAST, kLineNumberForm, "Delete Lines To (last line)"}};
    int32_t lines[std::size(fields)];
    // Both ends are taken before either is written, so a refused last line leaves the first line's
    // register untouched too.
    if (!TakeTypedValues(*this, fields, lines))
        return;
    WriteRegister32(REG_DELETE_FIRST, lines[0]);
    WriteRegister32(REG_DELETE_LAST, lines[1]);
    WriteCoil(COIL_DELETE_LINE, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnPreviousWord()
{
    WriteCoil(COIL_PREVIOUS_COMMAND_WORD, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnNextWord()
{
    WriteCoil(COIL_NEXT_COMMAND_WORD, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnUpdate()
{
    uint16_t word[COMMAND_WORD_WRITE_REGISTERS];
    // The new word is typed in its own field; the one showing the current word is rewritten by the
    // word timer. Writing has its own register and character counts, apart from those used for
    // reading.
    StringToRegisterText(GetDlgItemText(IDC_NEW_WORD), COMMAND_WORD_WRITE_CHARS, word,
                         COMMAND_WORD_WRITE_REGISTERS);
    WriteRegisters(REG_LINE_COMMAND_WORD, COMMAND_WORD_WRITE_REGISTERS, word);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnSave()
{
    // Without a clean read the shown values and the kept block cannot be relied on, and Save would
    // store them in the program.
    if (!m_readClean) {
        MessageBox(LINK_NOISY_MESSAGE);
        return;
    }
    int32_t values[LINE_FIELD_COUNT];
    int32_t number = 0;
    // Fields and N number are all taken before the first write, so one bad entry cannot leave the
    // line half changed in the controller.
    if (!TakeFieldValues(values) ||
        !TakeTypedValue(*this, {IDC_N_NUMBER, kLineNumberForm, "N"}, &number)) {
        return;  // nothing is sent
    }
    WriteFieldBlock(values);
    WriteRegister32(REG_LINE_NUMBER, number);
    for (int i = 0; i < LINE_FIELD_COUNT; ++i) {
        WriteCoil(static_cast<uint16_t>(COIL_LINE_FIELD_FLAGS + i),
                  static_cast<uint8_t>(GetCheck(*this, IDC_FIELD_FLAG[i])));
    }
    // Comes after the fields, the number and the flags, since it makes the controller store the
    // line from them. The full refresh then shows what the controller holds.
    WriteCoil(COIL_STORE_LINE, kCommand);
    RefreshEditedLine(true);
}
