// Dialog 136, "Edit Program": edits a stored program one line at a time.
#pragma once

#include "res/jog.h"
#include "ui/template.h"

namespace res {

constexpr int IDD_EDIT_PROGRAM = 136;

namespace edit_program {
constexpr int IDC_PROGRAM = 1069;  // program number
constexpr int IDC_CURRENT_LINE = 1075;
constexpr int IDC_TOTAL_LINES = 1074;
constexpr int IDC_N_NUMBER = 1109;
constexpr int IDC_COMMAND_WORD = 1098;  // the line's command word, as the controller has it
constexpr int IDC_PREVIOUS_WORD = 9;
constexpr int IDC_NEXT_WORD = 8;
constexpr int IDC_NEW_WORD = 1110;  // command word to send
constexpr int IDC_UPDATE = 1116;
constexpr int IDC_NEW_MARKER = 1118;  // picture
constexpr int IDC_SAVE = 1076;        // default button
constexpr int IDC_PREVIOUS_LINE = 6;
constexpr int IDC_NEXT_LINE = 5;
constexpr int IDC_POSITION = 2075;
constexpr int IDC_JUMP = 7;
constexpr int IDC_JUMP_LINE = 1085;
constexpr int IDC_INSERT = 1115;
constexpr int IDC_DELETE = 1114;
constexpr int IDC_DELETE_LINES = 1113;
constexpr int IDC_DELETE_FIRST = 1111;
constexpr int IDC_DELETE_LAST = 1112;
constexpr int IDC_RETURN = ui::IDCANCEL;

// The six address fields: letter, value and flag controls of field i.
constexpr int kFieldCount = 6;
constexpr int IDC_FIELD_LETTER[kFieldCount] = {1091, 1093, 1095, 1097, 1105, 1108};
constexpr int IDC_FIELD_VALUE[kFieldCount] = {1090, 1092, 1094, 1096, 1104, 1107};
constexpr int IDC_FIELD_FLAG[kFieldCount] = {1099, 1100, 1101, 1102, 1103, 1106};
}  // namespace edit_program

extern const ui::DialogTemplate kEditProgramDialog;

}  // namespace res
