#include "screens/dlggedit.h"

#include <algorithm>
#include <iterator>

#include "link/access.h"
#include "link/registermap.h"
#include "res/edit_program.h"
#include "res/icons.h"
#include "screens/edittext.h"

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
constexpr uint16_t kFlagBytes = (COIL_LINE_FIELD_COUNT + 7) / 8;

static_assert(LINE_FIELD_COUNT == COIL_LINE_FIELD_COUNT);
static_assert(LINE_FIELD_BLOCK_REGISTERS == REG_LINE_FIELD_BLOCK_COUNT);
static_assert(COMMAND_WORD_READ_REGISTERS == REG_LINE_COMMAND_WORD_COUNT);

uint8_t Bit(const uint8_t* packed, int i) { return Modbus_PackedBit(packed, static_cast<uint32_t>(i)); }

}  // namespace

CEditProgramDlg::CEditProgramDlg() : JogDialog(res::kEditProgramDialog) {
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

bool CEditProgramDlg::OnInitDialog() {
    ui::Dialog::OnInitDialog();
    SetNumberForm(IDC_N_NUMBER, ui::NumberForm::Signed);  // shows a signed 32-bit number
    SetDlgItemIcon(IDC_NEW_MARKER, &res::kBlankIcon);
    RefreshEditedLine(true);
    SetEditInt(*this, IDC_PROGRAM, ReadRegister(REG_PROGRAM_NUMBER));
    SetTimer(kLineTimer, kLinePeriodMs);
    SetTimer(kCounterTimer, kCounterPeriodMs);
    SetTimer(kWordTimer, kWordPeriodMs);
    return true;
}

void CEditProgramDlg::RefreshEditedLine(bool full) {
    uint16_t block[LINE_FIELD_BLOCK_REGISTERS] = {};
    const bool haveBlock =
        ReadRegisters(REG_LINE_FIELD_VALUES, LINE_FIELD_BLOCK_REGISTERS, block) == ACCESS_OK;
    uint16_t number[kLineNumberRegisters] = {};
    const bool haveNumber =
        ReadRegisters(REG_LINE_NUMBER, kLineNumberRegisters, number) == ACCESS_OK;
    uint8_t flags[kFlagBytes] = {};
    const bool haveFlags =
        ReadBits(COIL_LINE_FIELD_FLAGS, COIL_LINE_FIELD_COUNT, flags) == ACCESS_OK;

    if (haveBlock) {
        std::copy(std::begin(block), std::end(block), std::begin(m_fieldBlock));
    }
    if (haveNumber) {
        const int32_t n = RegistersToInt32(number);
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
        if (full || flag != m_fieldFlags[i]) {
            m_fieldFlags[i] = flag;
            CheckDlgButton(IDC_FIELD_FLAG[i], flag);
        }
    }
}

void CEditProgramDlg::OnTimer(int timerId) {
    if (timerId == kLineTimer) {
        RefreshEditedLine(false);
    } else if (timerId == kCounterTimer) {
        ShowCounters();
    } else {
        ShowCommandWord();
    }
    ui::Dialog::OnTimer(timerId);
}

void CEditProgramDlg::ShowCounters() {
    SetEditInt(*this, IDC_CURRENT_LINE, ReadRegister32(REG_CURRENT_LINE));
    SetEditInt(*this, IDC_TOTAL_LINES, ReadRegister32(REG_TOTAL_LINES));
    SetDlgItemIcon(IDC_NEW_MARKER, ReadCoil(COIL_LINE_NEW) ? &res::kNewIcon : &res::kBlankIcon);
}

// The command word and the six letters, shown whether or not they changed; a failed read
// keeps what was shown.
void CEditProgramDlg::ShowCommandWord() {
    uint16_t word[COMMAND_WORD_READ_REGISTERS] = {};
    if (ReadRegisters(REG_LINE_COMMAND_WORD, COMMAND_WORD_READ_REGISTERS, word) == ACCESS_OK) {
        SetDlgItemText(IDC_COMMAND_WORD,
                       RegisterTextToString(word, COMMAND_WORD_READ_REGISTERS,
                                            COMMAND_WORD_READ_CHARS));
    }
    uint16_t letters[LINE_FIELD_COUNT] = {};
    if (ReadRegisters(REG_LINE_FIELD_LETTERS, LINE_FIELD_COUNT, letters) == ACCESS_OK) {
        for (int i = 0; i < LINE_FIELD_COUNT; ++i) {
            SetDlgItemText(IDC_FIELD_LETTER[i], LetterForCode(letters[i]));
        }
    }
}

// The typed field values into the field block, with the controller's own words as last read.
void CEditProgramDlg::WriteFieldBlock() {
    uint16_t block[LINE_FIELD_BLOCK_REGISTERS];
    std::copy(std::begin(m_fieldBlock), std::end(m_fieldBlock), std::begin(block));
    for (int i = 0; i < LINE_FIELD_COUNT; ++i) {
        SetFieldBlockValue(block, i, GetEditHundredths(*this, IDC_FIELD_VALUE[i]));
    }
    WriteRegisters(REG_LINE_FIELD_VALUES, LINE_FIELD_BLOCK_REGISTERS, block);
}

void CEditProgramDlg::OnPosition() {
    WriteFieldBlock();
    WriteCoil(COIL_MOVE_TO_TARGET, kCommand);
}

void CEditProgramDlg::OnPreviousLine() {
    WriteCoil(COIL_PREVIOUS_LINE, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnNextLine() {
    WriteCoil(COIL_NEXT_LINE, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnJump() {
    WriteRegister32(REG_JUMP_LINE, GetEditInt(*this, IDC_JUMP_LINE));
    WriteCoil(COIL_JUMP_TO_LINE, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnInsert() {
    WriteCoil(COIL_INSERT_LINE, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnDelete() {
    WriteCoil(COIL_DELETE_LINE, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnDeleteLines() {
    WriteRegister32(REG_DELETE_FIRST, GetEditInt(*this, IDC_DELETE_FIRST));
    WriteRegister32(REG_DELETE_LAST, GetEditInt(*this, IDC_DELETE_LAST));
    WriteCoil(COIL_DELETE_LINE, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnPreviousWord() {
    WriteCoil(COIL_PREVIOUS_COMMAND_WORD, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnNextWord() {
    WriteCoil(COIL_NEXT_COMMAND_WORD, kCommand);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnUpdate() {
    uint16_t word[COMMAND_WORD_WRITE_REGISTERS];
    StringToRegisterText(GetDlgItemText(IDC_NEW_WORD), COMMAND_WORD_WRITE_CHARS, word,
                         COMMAND_WORD_WRITE_REGISTERS);
    WriteRegisters(REG_LINE_COMMAND_WORD, COMMAND_WORD_WRITE_REGISTERS, word);
    RefreshEditedLine(true);
}

void CEditProgramDlg::OnSave() {
    WriteFieldBlock();
    WriteRegister32(REG_LINE_NUMBER, GetEditInt(*this, IDC_N_NUMBER));
    for (int i = 0; i < LINE_FIELD_COUNT; ++i) {
        WriteCoil(static_cast<uint16_t>(COIL_LINE_FIELD_FLAGS + i),
                  static_cast<uint8_t>(GetCheck(*this, IDC_FIELD_FLAG[i])));
    }
    WriteCoil(COIL_STORE_LINE, kCommand);
    RefreshEditedLine(true);
}
