// The panel's icons, drawn as XPM: the application icon and the NEW marker pair.
#pragma once

#include "ui/template.h"

namespace res {

constexpr int IDR_MAINFRAME = 128;  // application icon
constexpr int IDI_NEW = 148;        // the word NEW in magenta on transparent
constexpr int IDI_BLANK = 149;      // wholly transparent

extern const ui::IconTemplate kAppIcon;
extern const ui::IconTemplate kNewIcon;
extern const ui::IconTemplate kBlankIcon;

// Registers the three icons with the dialog framework, which finds them by number.
void RegisterIcons();

}  // namespace res
