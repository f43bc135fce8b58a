// Dialog 147: the question asked before a program is deleted.
#pragma once

#include "ui/template.h"

namespace res {

constexpr int IDD_DELETE_WARNING = 147;

namespace delete_warning_dlg {
constexpr int IDC_YES = ui::IDOK;
constexpr int IDC_NO = ui::IDCANCEL;
}  // namespace delete_warning_dlg

extern const ui::DialogTemplate kDeleteWarningDialog;

}  // namespace res
