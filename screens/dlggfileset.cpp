/*
 * Shows and edits the settings of one program file. The array settings and the file text are read
 * once when the screen opens, while the origin is read again on a timer, because the controller
 * can change it meanwhile. The two groups therefore have separate clean flags: Position needs only
 * the origin's, Save needs both. Typed values are checked before anything is written, and a
 * command coil comes last to make the controller act on the registers.
 */
#include "screens/dlggfileset.h"

#include <iterator>

#include "link/access.h"
#include "link/cleanread.h"
#include "res/gcode_file_setting.h"
#include "screens/edittext.h"
#include "screens/progline.h"
#include "screens/typedfield.h"

namespace {

using namespace res::gcode_file_setting;

constexpr int kOriginTimer = 1;
constexpr int kOriginPeriodMs = 300;

constexpr uint8_t kCommand = 1;
// An axis takes two registers for its 32-bit value, so axis 2 begins at register 2 * 2 = 4 of the
// block.
constexpr uint16_t kOriginRegisters = 2 * AXIS_COUNT;
constexpr std::size_t kFileTextShownChars = 2 * REG_FILE_TEXT_COUNT;  // 12
// One character fewer than is shown, 12 - 1 = 11, which leaves room for the closing NUL in the
// same registers.
constexpr std::size_t kFileTextSavedChars = kFileTextShownChars - 1;  // ends in a NUL

const ValueForm kOriginForm = FormOf(ValueWidth::Int32, true);
const ValueForm kCountForm = FormOf(ValueWidth::Uint16, false);
constexpr const char* kOriginCaptions[AXIS_COUNT] = {"Origin X", "Origin Y", "Origin Z",
                                                     "Origin U"};

}  // namespace

CGcodeFileSettingDlg::CGcodeFileSettingDlg() : JogDialog(res::kGcodeFileSettingDialog)
{
    OnCommand(IDC_POSITION, &CGcodeFileSettingDlg::OnPosition);
    OnCommand(IDC_SAVE, &CGcodeFileSettingDlg::OnSave);
}

bool CGcodeFileSettingDlg::OnInitDialog()
{
    ui::Dialog::OnInitDialog();
    // Origin Y, Z and U show millimetres with a sign and decimals: they take those keys too.
    for (int axis = 1; axis < AXIS_COUNT; ++axis) {
        SetNumberForm(IDC_ORIGIN[axis], ui::NumberForm::Decimal);
    }
    RefreshOrigin(true);
    // Save writes all of these back: a line that is not clean while they are read leaves
    // Save refusing.
    const int read = ReadClean(
        [&] {
            // The controls are filled while reading, so values from a noisy line may appear on the
            // screen; the flag set after ReadClean is what keeps Save from sending them back.
            SetEditInt(*this, IDC_ROWS, ReadRegister(REG_ARRAY_ROWS));
            SetEditInt(*this, IDC_COLUMNS, ReadRegister(REG_ARRAY_COLUMNS));
            SetEditHundredths(*this, IDC_ROW_OFFSET, ReadRegister32(REG_ARRAY_ROW_OFFSET));
            SetEditHundredths(*this, IDC_COLUMN_OFFSET, ReadRegister32(REG_ARRAY_COLUMN_OFFSET));
            CheckDlgButton(IDC_COLUMN_FIRST, ReadCoil(COIL_ARRAY_COLUMN_FIRST));
            CheckDlgButton(IDC_INDEPENDENT_ORIGIN, ReadCoil(COIL_INDEPENDENT_ORIGIN));
            uint16_t text[REG_FILE_TEXT_COUNT] = {};
            ReadRegisters(REG_FILE_TEXT, REG_FILE_TEXT_COUNT, text);  // left empty when it fails
            SetDlgItemText(IDC_FILE_TEXT,
                           RegisterTextToString(text, REG_FILE_TEXT_COUNT, kFileTextShownChars));
            return static_cast<int>(ACCESS_OK);
        },
        AfterRead::FrameGap);
    // Set here and nowhere else: the timer renews only the origin's flag. After a noisy opening,
    // Save goes on refusing until the screen is opened again and these reads come through clean.
    m_readClean = read != ACCESS_NOISY;
    SetTimer(kOriginTimer, kOriginPeriodMs);
    return true;
}

void CGcodeFileSettingDlg::OnTimer(int timerId)
{
    // The id is not looked at, so a second timer on this screen would need a check here.
    RefreshOrigin(false);
    ui::Dialog::OnTimer(timerId);
}

void CGcodeFileSettingDlg::RefreshOrigin(bool full)
{
    uint16_t regs[kOriginRegisters] = {};
    // Position and Save write the origin back: a refresh on a line that is not clean shows
    // nothing new, and nothing is written until a clean one.
    const int read =
        ReadClean([&] { return ReadRegisters(REG_FILE_ORIGIN, kOriginRegisters, regs); },
                  AfterRead::FrameGap);
    // Noise alone blocks writing. A read that fails in another way also leaves the display as it
    // is, but does not set Position and Save refusing.
    m_originClean = read != ACCESS_NOISY;
    if (read != ACCESS_OK) {
        return;
    }
    // Until a first read succeeds nothing was shown, so the first good read shows all.
    full = full || !m_originShown;
    m_originShown = true;
    for (int axis = 0; axis < AXIS_COUNT; ++axis) {
        const int32_t value = RegistersToInt32(regs + 2 * axis);
        // Only a change in the controller replaces the text, so a coordinate being typed survives
        // the refreshes that come every 300 ms as long as the controller's value stays the same.
        if (full || value != m_origin[axis]) {
            m_origin[axis] = value;
            SetEditHundredths(*this, IDC_ORIGIN[axis], value);
        }
    }
}

bool CGcodeFileSettingDlg::TakeOrigin(int32_t* origin)
{
    TypedField fields[AXIS_COUNT];
    for (int axis = 0; axis < AXIS_COUNT; ++axis) {
        fields[axis] = {IDC_ORIGIN[axis], kOriginForm, kOriginCaptions[axis]};
    }
    // All axes are taken in one call, and false means that the caller must not use the array.
    return TakeTypedValues(*this, fields, origin);
}

void CGcodeFileSettingDlg::WriteOrigin(const int32_t* origin)
{
    uint16_t regs[kOriginRegisters];
    for (int axis = 0; axis < AXIS_COUNT; ++axis) {
        Int32ToRegisters(origin[axis], regs + 2 * axis);
    }
    // Sends the coordinates as one block instead of axis by axis, in the layout RefreshOrigin
    // reads.
    WriteRegisters(REG_FILE_ORIGIN, kOriginRegisters, regs);
}

void CGcodeFileSettingDlg::OnPosition()
{
    if (!m_originClean) {
        MessageBox(LINK_NOISY_MESSAGE);
        return;
    }
    int32_t origin[AXIS_COUNT];
    if (!TakeOrigin(origin))
        return;
    // The origin is written first, because the coil starts the move towards the values in the
    // registers.
    WriteOrigin(origin);
    WriteCoil(COIL_MOVE_TO_TARGET, kCommand);
}

void CGcodeFileSettingDlg::OnSave()
{
    if (!m_readClean || !m_originClean) {
        MessageBox(LINK_NOISY_MESSAGE);
        return;
    }
    int32_t origin[AXIS_COUNT];
    // Both groups are taken before the first write: a bad row count, found second, still stops the
    // origin from being sent. The positions in the array below match the indexes of values, so 0
    // is rows and 3 the column offset.
    if (!TakeOrigin(origin))
        return;
    const TypedField array[] = {{IDC_ROWS, kCountForm, "Rows"},
                                {IDC_COLUMNS, kCountForm, "Columns"},
                                {IDC_ROW_OFFSET, kOriginForm, "Row Offect"},
                                {IDC_COLUMN_OFFSET, kOriginForm, "Column Offect"}};
    int32_t values[std::size(array)];
    if (!TakeTypedValues(*this, array, values))
        return;  // nothing is sent
    WriteOrigin(origin);
    WriteRegister(REG_ARRAY_ROWS, static_cast<uint32_t>(values[0]));
    WriteRegister(REG_ARRAY_COLUMNS, static_cast<uint32_t>(values[1]));
    WriteRegister32(REG_ARRAY_ROW_OFFSET, values[2]);
    WriteRegister32(REG_ARRAY_COLUMN_OFFSET, values[3]);
    WriteCoil(COIL_ARRAY_COLUMN_FIRST, static_cast<uint8_t>(GetCheck(*this, IDC_COLUMN_FIRST)));
    WriteCoil(COIL_INDEPENDENT_ORIGIN,
              static_cast<uint8_t>(GetCheck(*this, IDC_INDEPENDENT_ORIGIN)));
    uint16_t text[REG_FILE_TEXT_COUNT];
    StringToRegisterText(GetDlgItemText(IDC_FILE_TEXT), kFileTextSavedChars, text,
                         REG_FILE_TEXT_COUNT);
    WriteRegisters(REG_FILE_TEXT, REG_FILE_TEXT_COUNT, text);
    // Has to stay last: it makes the controller store the settings, and a value written after it
    // would miss that store.
    WriteCoil(COIL_STORE_FILE_SETTINGS, kCommand);
}
