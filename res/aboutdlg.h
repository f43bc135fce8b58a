// Dialog 100: the About box.
#pragma once

#include "ui/template.h"

namespace res {

constexpr int IDD_ABOUTBOX = 100;

extern const ui::DialogTemplate kAboutDialog;

}  // namespace res
