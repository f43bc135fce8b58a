// Dialogs 130 and 138: the password prompt and the factory password prompt.
#pragma once

#include "ui/template.h"

namespace res {

constexpr int IDD_PASSWORD = 130;
constexpr int IDD_FACTORY_PASSWORD = 138;

namespace password_dlg {
constexpr int IDC_PASSWORD = 1010;  // masked, digits only
}  // namespace password_dlg

extern const ui::DialogTemplate kPasswordDialog;
extern const ui::DialogTemplate kFactoryPasswordDialog;

}  // namespace res
