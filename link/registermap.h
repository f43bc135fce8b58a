// The controller's address map: every coil, holding register, reply code and state word
// value the panel uses. Addresses are the 0-based numbers sent in the frames. Coils and
// holding registers are separate spaces (coil 249 and register 249 are different items).
//
// Widths: a 16-bit item is one register. A 32-bit item is two consecutive registers, low
// 16 bits at the lower address, signed; the constant names the lower address. Text items
// hold two characters per register, the first in the low byte. Lengths and positions are
// in 0.01 mm. Per-axis items: axis X 0, Y 1, Z 2, U 3.
#pragma once

#include <cstdint>

// ---- Axes -------------------------------------------------------------------------------
constexpr int AXIS_X = 0;
constexpr int AXIS_Y = 1;
constexpr int AXIS_Z = 2;
constexpr int AXIS_U = 3;
constexpr int AXIS_COUNT = 4;

// ---- Mode commands (sent with CommandWithReply) and the replies they expect ---------------
constexpr uint16_t COIL_ENTER_AUTO = 50;    // automatic mode
constexpr uint16_t COIL_ENTER_MANUAL = 51;  // manual mode
constexpr uint16_t COIL_ENTER_EDIT = 52;    // edit the program in REG_PROGRAM_NUMBER; edit password
constexpr uint16_t COIL_ENTER_IO = 53;      // I/O mode
constexpr uint16_t COIL_ENTER_PARAMS = 54;  // parameter setting; parameter password
constexpr uint16_t COIL_LEAVE_MODE = 55;    // leave the current mode
constexpr uint16_t COIL_ENTER_FACTORY =
    56;                                   // factory settings, after an accepted COIL_ENTER_PARAMS
constexpr uint16_t COIL_ENTER_VIEW = 58;  // view the program in REG_PROGRAM_NUMBER
constexpr uint16_t COIL_ENTER_TRANSFER = 59;       // file transfer; transfer password
constexpr uint16_t COIL_ENTER_FILE_SETTING = 333;  // file setting of REG_PROGRAM_NUMBER; password

// Reply register values.
constexpr uint16_t REPLY_MODE_LEFT = 10;
constexpr uint16_t REPLY_FILE_SETTING_ENTERED = 13;
constexpr uint16_t REPLY_AUTO_ENTERED = 14;
constexpr uint16_t REPLY_MANUAL_ENTERED = 15;
constexpr uint16_t REPLY_EDIT_ENTERED = 16;
constexpr uint16_t REPLY_IO_ENTERED = 17;
constexpr uint16_t REPLY_PARAMS_ENTERED = 18;
constexpr uint16_t REPLY_VIEW_ENTERED = 20;
constexpr uint16_t REPLY_TRANSFER_ENTERED = 21;
constexpr uint16_t REPLY_FACTORY_ENTERED = 24;

// ---- Action commands (set to 1 with WriteCoil; no reply awaited) --------------------------
constexpr uint16_t COIL_RUN = 0;
constexpr uint16_t COIL_STOP = 1;
constexpr uint16_t COIL_PAUSE = 2;
constexpr uint16_t COIL_NT_RUN = 3;
constexpr uint16_t COIL_HOME = 12;            // home all axes
constexpr uint16_t COIL_MOVE_TO_TARGET = 13;  // target of the current mode's screen
constexpr uint16_t COIL_NEXT_LINE = 15;
constexpr uint16_t COIL_PREVIOUS_LINE = 16;
constexpr uint16_t COIL_JUMP_TO_LINE = 17;  // line in REG_JUMP_LINE
constexpr uint16_t COIL_INSERT_LINE = 18;
constexpr uint16_t COIL_DELETE_LINE = 19;  // or the range in REG_DELETE_FIRST/LAST just written
constexpr uint16_t COIL_STORE_LINE = 22;
constexpr uint16_t COIL_DELETE_PROGRAM =
    23;  // REG_PROGRAM_NUMBER, password in REG_COMMAND_ARGUMENT
constexpr uint16_t COIL_NEXT_COMMAND_WORD = 24;
constexpr uint16_t COIL_PREVIOUS_COMMAND_WORD = 25;
constexpr uint16_t COIL_MOUNT_USB = 26;
constexpr uint16_t COIL_COPY_USB_TO_FLASH = 27;  // USB file in REG_USB_FILE_NUMBER
constexpr uint16_t COIL_COPY_FLASH_TO_USB = 28;  // flash file in REG_FLASH_FILE_NUMBER
constexpr uint16_t COIL_LOOK_UP_USB_FILE = 29;
constexpr uint16_t COIL_LOOK_UP_FLASH_FILE = 30;
constexpr uint16_t COIL_RESTORE_DEFAULT_PARAMS = 31;
constexpr uint16_t COIL_END_FACTORY_SAVE = 32;
constexpr uint16_t COIL_END_USER_SAVE = 33;    // first of the two coils ending a user save
constexpr uint16_t COIL_END_USER_SAVE_2 = 35;  // second, set after COIL_END_USER_SAVE
constexpr uint16_t COIL_FACTORY_TO_USB = 36;
constexpr uint16_t COIL_FACTORY_FROM_USB = 37;
constexpr uint16_t COIL_NEXT_PAGE = 62;  // line window
constexpr uint16_t COIL_PREVIOUS_PAGE = 63;
constexpr uint16_t COIL_STORE_FILE_SETTINGS = 332;

// ---- Jog coils (1 while a jog button is held, 0 when released) ----------------------------
constexpr uint16_t COIL_JOG_FIRST = 304;
constexpr uint16_t COIL_JOG_COUNT = 8;
constexpr uint16_t COIL_JOG_PLUS(int axis)
{
    return static_cast<uint16_t>(304 + 2 * axis);
}
constexpr uint16_t COIL_JOG_MINUS(int axis)
{
    return static_cast<uint16_t>(305 + 2 * axis);
}
constexpr uint16_t COIL_JOG_X_PLUS = 304;
constexpr uint16_t COIL_JOG_X_MINUS = 305;
constexpr uint16_t COIL_JOG_Y_PLUS = 306;
constexpr uint16_t COIL_JOG_Y_MINUS = 307;
constexpr uint16_t COIL_JOG_Z_PLUS = 308;
constexpr uint16_t COIL_JOG_Z_MINUS = 309;
constexpr uint16_t COIL_JOG_U_PLUS = 310;
constexpr uint16_t COIL_JOG_U_MINUS = 311;

// ---- Other coils --------------------------------------------------------------------------
constexpr uint16_t COIL_LINE_FIELD_FLAGS = 64;  // six flags of the edited line's address fields
constexpr uint16_t COIL_LINE_FIELD_COUNT = 6;
constexpr uint16_t COIL_LINE_NEW = 70;             // NEW marker of the edited line
constexpr uint16_t COIL_ARRAY_COLUMN_FIRST = 75;   // column-first order of the array
constexpr uint16_t COIL_INDEPENDENT_ORIGIN = 501;  // the file uses its own origin

// Inputs and outputs, numbered from 1 as on the controller's panel.
constexpr uint16_t COIL_INPUTS = 80;  // general inputs 1-28
constexpr uint16_t COIL_INPUT_COUNT = 28;
constexpr uint16_t COIL_INPUT(int k)
{
    return static_cast<uint16_t>(79 + k);
}
constexpr uint16_t COIL_ALARM_INPUTS = 112;        // ALM1-ALM4
constexpr uint16_t COIL_HOME_INPUTS = 116;         // HOME1-HOME4
constexpr uint16_t COIL_PLUS_LIMIT_INPUTS = 120;   // EL+1 to EL+4
constexpr uint16_t COIL_MINUS_LIMIT_INPUTS = 124;  // EL-1 to EL-4
constexpr uint16_t COIL_OUTPUTS = 128;             // general outputs 1-28
constexpr uint16_t COIL_OUTPUT_COUNT = 28;
constexpr uint16_t COIL_OUTPUT(int k)
{
    return static_cast<uint16_t>(127 + k);
}

// Warnings, polled by the main window as one block.
constexpr uint16_t COIL_WARNINGS = 399;
constexpr uint16_t COIL_WARNING_COUNT = 10;
constexpr uint16_t COIL_WARN_SOFT_LIMIT = 399;
constexpr uint16_t COIL_WARN_INPUT_ERROR = 400;
constexpr uint16_t COIL_WARN_HARDWARE_LIMIT = 401;
constexpr uint16_t COIL_WARN_SERVO_ERROR = 402;
constexpr uint16_t COIL_WARN_FILE_NOT_FOUND = 403;
constexpr uint16_t COIL_WARN_GCODE_ERROR = 404;
constexpr uint16_t COIL_WARN_REPAIR_FAILED_1 = 405;
constexpr uint16_t COIL_WARN_REPAIR_FAILED_2 = 406;
constexpr uint16_t COIL_WARN_REPAIR_FAILED_3 = 407;
constexpr uint16_t COIL_WARN_OTHER = 408;

// Parameter flags of the user and factory sets (coils 170-255). Per-axis flags at first + axis.
constexpr uint16_t COIL_PARAM_FLAGS = 170;
constexpr uint16_t COIL_PARAM_FLAG_COUNT = 86;
constexpr uint16_t COIL_PARAM_S_PROFILE = 170;
constexpr uint16_t COIL_PARAM_SOFT_LIMIT_ENABLE = 174;
constexpr uint16_t COIL_PARAM_HOME_DIRECTION = 178;
constexpr uint16_t COIL_PARAM_SD_ENABLE = 184;
constexpr uint16_t COIL_PARAM_SD_LEVEL = 188;
constexpr uint16_t COIL_PARAM_ALM_LEVEL = 192;
constexpr uint16_t COIL_PARAM_HOME_LEVEL = 196;
constexpr uint16_t COIL_PARAM_INP_ENABLE = 200;
constexpr uint16_t COIL_PARAM_INP_LEVEL = 204;
constexpr uint16_t COIL_PARAM_CARRIED_208 = 208;  // 208-215, carried unchanged
constexpr uint16_t COIL_PARAM_HOMING_ENABLE = 216;
constexpr uint16_t COIL_PARAM_HOME_AT_POWER_UP = 220;
constexpr uint16_t COIL_PARAM_MOVE_WHILE_PAUSED = 221;
constexpr uint16_t COIL_PARAM_AUTO_READ_USB = 222;
constexpr uint16_t COIL_PARAM_SOFT_LIMIT_DECEL = 224;
constexpr uint16_t COIL_PARAM_HOMING_LIMIT_DECEL = 225;
constexpr uint16_t COIL_PARAM_CONTINUOUS_INTERP = 227;
constexpr uint16_t COIL_PARAM_CORNER_DECEL = 228;
constexpr uint16_t COIL_PARAM_CARRIED_229 = 229;
constexpr uint16_t COIL_PARAM_INPUT_CONFIRM_TEACHING = 234;
constexpr uint16_t COIL_PARAM_INPUT_M07 = 235;
constexpr uint16_t COIL_PARAM_INPUT_M09 = 236;
constexpr uint16_t COIL_PARAM_INPUT_M11 = 237;
constexpr uint16_t COIL_PARAM_TEACHING_INPUT = 238;
constexpr uint16_t COIL_PARAM_CARRIED_242 = 242;  // 242-245
constexpr uint16_t COIL_PARAM_MANUAL_PULSE_INPUT = 246;
constexpr uint16_t COIL_PARAM_CARRIED_250 = 250;
constexpr uint16_t COIL_PARAM_ARC_AT_CORNERS = 251;
constexpr uint16_t COIL_PARAM_RUN_AT_POWER_UP = 252;
constexpr uint16_t COIL_PARAM_START_PAUSES = 253;
constexpr uint16_t COIL_PARAM_PAUSE_ON_START_RELEASE = 254;
constexpr uint16_t COIL_PARAM_ZERO_AFTER_HOMING = 255;

// ---- Holding registers --------------------------------------------------------------------
constexpr uint16_t REG_PROGRAM_NUMBER = 249;  // program to view, edit, set up or delete

// The edited program line.
constexpr uint16_t REG_LINE_NUMBER = 250;        // 32-bit N number
constexpr uint16_t REG_DELETE_FIRST = 254;       // 32-bit first line of a range to delete
constexpr uint16_t REG_DELETE_LAST = 256;        // 32-bit last line of the range
constexpr uint16_t REG_LINE_FIELD_VALUES = 258;  // six fields, 4 registers each, 32-bit value first
constexpr uint16_t REG_LINE_FIELD_STRIDE = 4;
constexpr uint16_t REG_LINE_FIELD_VALUE(int i)
{
    return static_cast<uint16_t>(258 + 4 * i);
}
constexpr uint16_t REG_LINE_FIELD_BLOCK_COUNT = 24;  // registers 258-281
constexpr uint16_t REG_LINE_COMMAND_WORD = 298;  // text, 8 characters (298-301); 298-299 written
constexpr uint16_t REG_LINE_COMMAND_WORD_COUNT = 4;
constexpr uint16_t REG_LINE_FIELD_LETTERS = 302;   // six letter codes, 302-307
constexpr uint16_t REG_EXECUTING_LINE_TEXT = 312;  // text, 32 characters (312-327)
constexpr uint16_t REG_EXECUTING_LINE_TEXT_COUNT = 16;
constexpr uint16_t REG_TOTAL_LINES = 344;   // 32-bit, program viewed or edited
constexpr uint16_t REG_CURRENT_LINE = 346;  // 32-bit, program viewed or edited
constexpr uint16_t REG_JUMP_LINE = 368;     // 32-bit, with COIL_JUMP_TO_LINE

// The array of the file setting mode.
constexpr uint16_t REG_ARRAY_ROWS = 372;
constexpr uint16_t REG_ARRAY_COLUMNS = 373;
constexpr uint16_t REG_ARRAY_ROW_OFFSET = 389;     // 32-bit, file setting mode only
constexpr uint16_t REG_ARRAY_COLUMN_OFFSET = 391;  // 32-bit, file setting mode only

// The file transfer report, read as one block of 15 registers (380-394).
constexpr uint16_t REG_TRANSFER_REPORT = 380;
constexpr uint16_t REG_TRANSFER_REPORT_COUNT = 15;
constexpr uint16_t REG_USB_FILE_NUMBER = 380;
constexpr uint16_t REG_USB_FILE_EXISTS = 381;
constexpr uint16_t REG_TRANSFER_UNUSED = 382;
constexpr uint16_t REG_USB_FILE_SIZE = 383;   // 32-bit
constexpr uint16_t REG_USB_FILE_LINES = 385;  // 32-bit
constexpr uint16_t REG_FLASH_FILE_NUMBER = 387;
constexpr uint16_t REG_FLASH_FILE_EXISTS = 388;
constexpr uint16_t REG_FLASH_FILE_SIZE = 389;   // 32-bit, transfer mode only
constexpr uint16_t REG_FLASH_FILE_LINES = 391;  // 32-bit, transfer mode only
constexpr uint16_t REG_USB_MOUNTED = 393;

constexpr uint16_t REG_COMMAND_ARGUMENT = 394;  // 32-bit argument of a command (password or 0)

// Manual mode and the automatic run.
constexpr uint16_t REG_MANUAL_TARGET = 400;  // 4 x 32-bit, X Y Z U
constexpr uint16_t REG_MANUAL_TARGET_AXIS(int axis)
{
    return static_cast<uint16_t>(400 + 2 * axis);
}
constexpr uint16_t REG_LOOPS_TO_RUN = 408;    // 32-bit
constexpr uint16_t REG_AUTO_PROGRAM = 410;    // program of the automatic run
constexpr uint16_t REG_STOP_REASON = 411;     // 32-bit
constexpr uint16_t REG_STATE = 415;           // controller state word (STATE_*)
constexpr uint16_t REG_AXIS_POSITIONS = 416;  // 4 x 32-bit, X Y Z U
constexpr uint16_t REG_AXIS_POSITIONS_COUNT = 8;
constexpr uint16_t REG_AXIS_POSITION(int axis)
{
    return static_cast<uint16_t>(416 + 2 * axis);
}
constexpr uint16_t REG_PIECES_DONE = 432;            // 32-bit
constexpr uint16_t REG_LOOPS_DONE = 434;             // 32-bit
constexpr uint16_t REG_EXECUTING_LINE_NUMBER = 444;  // 32-bit
constexpr uint16_t REG_RUNNING_TOTAL_LINES = 446;    // 32-bit
constexpr uint16_t REG_FIRMWARE_VERSION = 448;       // 32-bit
constexpr uint16_t REG_REPLY = 450;                  // answer to the mode commands (REPLY_*)

// Line window: ten lines of 32 characters, line j in 500 + 16j to 515 + 16j.
constexpr uint16_t REG_LINE_WINDOW = 500;
constexpr uint16_t REG_LINE_WINDOW_LINES = 10;
constexpr uint16_t REG_LINE_WINDOW_LINE_COUNT = 16;  // registers per line
constexpr uint16_t REG_LINE_WINDOW_COUNT = 160;
constexpr uint16_t REG_LINE_WINDOW_LINE(int j)
{
    return static_cast<uint16_t>(500 + 16 * j);
}

// File setting of a program.
constexpr uint16_t REG_FILE_ORIGIN = 700;  // 4 x 32-bit, X Y Z U
constexpr uint16_t REG_FILE_ORIGIN_AXIS(int axis)
{
    return static_cast<uint16_t>(700 + 2 * axis);
}
constexpr uint16_t REG_FILE_TEXT = 720;  // "File:" text, 12 characters (720-725)
constexpr uint16_t REG_FILE_TEXT_COUNT = 6;

// ---- Parameter registers (user and factory sets, 0-255) -------------------------------------
// Per-axis 32-bit items at first + 2 * axis; per-axis 16-bit items at first + axis.
constexpr uint16_t REG_PARAM_PULSES_PER_MM = 0;  // 16-bit per axis
constexpr uint16_t REG_PARAM_ACCELERATION = 12;  // 32-bit per axis
constexpr uint16_t REG_PARAM_DECELERATION = 20;
constexpr uint16_t REG_PARAM_INITIAL_VELOCITY = 28;
constexpr uint16_t REG_PARAM_MAX_VELOCITY = 36;
constexpr uint16_t REG_PARAM_HOMING_VELOCITY = 44;
constexpr uint16_t REG_PARAM_CARRIED_52 = 52;  // per axis, carried unchanged
constexpr uint16_t REG_PARAM_VELOCITY_RANGE = 60;
constexpr uint16_t REG_PARAM_INTERP_MAX_VELOCITY = 68;  // 32-bit
constexpr uint16_t REG_PARAM_INTERP_ACCELERATION = 70;
constexpr uint16_t REG_PARAM_INTERP_DECELERATION = 72;
constexpr uint16_t REG_PARAM_INTERP_INITIAL_VELOCITY = 74;
constexpr uint16_t REG_PARAM_INTERP_VELOCITY_RANGE = 76;
constexpr uint16_t REG_PARAM_WORKPIECE_ZERO = 78;  // 32-bit per axis
constexpr uint16_t REG_PARAM_SOFT_LIMITS = 86;     // 86-101
constexpr uint16_t REG_PARAM_SOFT_LIMIT_PLUS(int axis)
{
    return static_cast<uint16_t>(86 + 4 * axis);
}
constexpr uint16_t REG_PARAM_SOFT_LIMIT_MINUS(int axis)
{
    return static_cast<uint16_t>(88 + 4 * axis);
}
constexpr uint16_t REG_PARAM_HOME_MODE = 102;    // 16-bit per axis
constexpr uint16_t REG_PARAM_PULSE_MODE = 107;   // 8-bit value per axis
constexpr uint16_t REG_PARAM_CARRIED_111 = 111;  // 8-bit per axis, carried unchanged
constexpr uint16_t REG_PARAM_M_DELAYS = 115;     // M07 to M12, 16-bit each
constexpr uint16_t REG_PARAM_M_DELAY_COUNT = 6;
constexpr uint16_t REG_PARAM_JOG_STEP = 121;  // 32-bit per axis
constexpr uint16_t REG_PARAM_TEACHING_HIGH_SPEED = 129;
constexpr uint16_t REG_PARAM_DEFAULT_PROGRAM = 130;
constexpr uint16_t REG_PARAM_FACTORY_PASSWORD = 148;       // 32-bit
constexpr uint16_t REG_PARAM_PARAM_PASSWORD = 150;         // 32-bit
constexpr uint16_t REG_PARAM_DEFAULT_PULSES_PER_MM = 164;  // 16-bit per axis
constexpr uint16_t REG_PARAM_DEFAULT_MAX_VELOCITY = 168;   // 32-bit per axis
constexpr uint16_t REG_PARAM_DEFAULT_INITIAL_VELOCITY = 176;
constexpr uint16_t REG_PARAM_DEFAULT_HOMING_VELOCITY = 184;
constexpr uint16_t REG_PARAM_DEFAULT_ACCELERATION = 192;
constexpr uint16_t REG_PARAM_DEFAULT_INTERP_MAX_VELOCITY = 200;  // 32-bit
constexpr uint16_t REG_PARAM_DEFAULT_INTERP_INITIAL_VELOCITY = 202;
constexpr uint16_t REG_PARAM_DEFAULT_INTERP_ACCELERATION = 204;
constexpr uint16_t REG_PARAM_M08_DELAY = 208;             // 16-bit, 0.01 mm
constexpr uint16_t REG_PARAM_CARRIED_209 = 209;           // 16-bit
constexpr uint16_t REG_PARAM_CARRIED_210 = 210;           // 16-bit
constexpr uint16_t REG_PARAM_CARRIED_211 = 211;           // 32-bit
constexpr uint16_t REG_PARAM_CORNER_VELOCITY_RATE = 213;  // 32-bit
constexpr uint16_t REG_PARAM_CARRIED_215 = 215;           // 32-bit
constexpr uint16_t REG_PARAM_TEACHING_LOW_SPEED = 233;
constexpr uint16_t REG_PARAM_CARRIED_234 = 234;     // 32-bit
constexpr uint16_t REG_PARAM_EDIT_PASSWORD = 236;   // 32-bit
constexpr uint16_t REG_PARAM_ARC_RADIUS = 242;      // 32-bit
constexpr uint16_t REG_PARAM_DRAWING_HEIGHT = 244;  // 32-bit
constexpr uint16_t REG_PARAM_IO_FILTER = 246;       // 8-bit value
constexpr uint16_t REG_PARAM_AXIS_FILTER = 247;     // 8-bit value

// ---- Controller state word (REG_STATE) ---------------------------------------------------
// Any other value (0, 2, 12 and above) is an "other" state.
constexpr uint16_t STATE_STANDBY = 1;
constexpr uint16_t STATE_RUNNING = 3;
constexpr uint16_t STATE_MANUAL = 4;
constexpr uint16_t STATE_PAUSED = 5;
constexpr uint16_t STATE_EDITING = 6;
constexpr uint16_t STATE_CONFIGURING = 7;
constexpr uint16_t STATE_TEST = 8;
constexpr uint16_t STATE_VIEWING = 9;
constexpr uint16_t STATE_USB_DISK = 10;
constexpr uint16_t STATE_TEACHING = 11;
