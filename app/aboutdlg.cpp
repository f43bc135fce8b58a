/*
 * Ties the dialog class to its resource layout; ui::Dialog does the rest.
 */
#include "app/aboutdlg.h"

#include "res/aboutdlg.h"

CAboutDlg::CAboutDlg() : ui::Dialog(res::kAboutDialog) {}
