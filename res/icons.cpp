/*
 * Holds three 32 x 32 icons as XPM string arrays, wraps them in templates that pair the art with
 * an icon number, and hands them to the dialog framework. The art is private to this source file;
 * other code sees the templates and RegisterIcons. In an XPM array the first string gives width,
 * height, number of colours and characters per pixel, then come the colour lines and the pixel
 * rows. These counts have to match the strings that follow: the application icon has 1 + 5 + 32 =
 * 38.
 */
#include "res/icons.h"

#include "ui/dialog.h"

namespace res {
namespace {

// 32 x 32 each; ' ' is transparent.
constexpr const char* kAppIconXpm[] = {
    "32 32 5 1",
    "  c None",
    "b c #2E5C8A",
    "d c #1B3A5C",
    "w c #FFFFFF",
    "o c #F39C12",
    "                                ",
    "  dddddddddddddddddddddddddddd  ",
    " dbbbbbbbbbbbbbbbbbbbbbbbbbbbbd ",
    " dbbbbbbbbbbboooooobbbbbbbbbbbd ",
    " dbbbbbbbbbbbbbbbbbbbbbbbbbbbbd ",
    " dbbbbbbbbbbbbbbbbbbbbbbbbbbbbd ",
    " dbbbbwwwbbbbbbbbbbbbbbbwwwbbbd ",
    " dbbbbwwwwbbbbbbbbbbbbbwwwwbbbd ",
    " dbbbbbwwwbbbbbbbbbbbbbwwwbbbbd ",
    " dbbbbbwwwbbbbbbbbbbbbbwwwbbbbd ",
    " dbbbbbbwwwbbbbbbbbbbbwwwbbbbbd ",
    " dbbbbbbwwwbbbbbbbbbbbwwwbbbbbd ",
    " dbbbbbbbwwwbbbbbbbbbwwwbbbbbbd ",
    " dbobbbbbwwwbbbbbbbbbwwwbbbbobd ",
    " dbobbbbbwwwwbbbbbbbwwwwbbbbobd ",
    " dbobbbbbbwwwbbbbbbbwwwbbbbbobd ",
    " dbobbbbbbwwwwbbbbbwwwwbbbbbobd ",
    " dbobbbbbbbwwwbbbbbwwwbbbbbbobd ",
    " dbobbbbbbbwwwbbbbbwwwbbbbbbobd ",
    " dbbbbbbbbbbwwwbbbwwwbbbbbbbbbd ",
    " dbbbbbbbbbbwwwbbbwwwbbbbbbbbbd ",
    " dbbbbbbbbbbbwwwbwwwbbbbbbbbbbd ",
    " dbbbbbbbbbbbwwwbwwwbbbbbbbbbbd ",
    " dbbbbbbbbbbbbwwwwwbbbbbbbbbbbd ",
    " dbbbbbbbbbbbbwwwwwbbbbbbbbbbbd ",
    " dbbbbbbbbbbbbwwwwwbbbbbbbbbbbd ",
    " dbbbbbbbbbbbbbbbbbbbbbbbbbbbbd ",
    " dbbbbbbbbbbbbbbbbbbbbbbbbbbbbd ",
    " dbbbbbbbbbbboooooobbbbbbbbbbbd ",
    " dbbbbbbbbbbbbbbbbbbbbbbbbbbbbd ",
    "  dddddddddddddddddddddddddddd  ",
    "                                ",
};

// Needs 1 + 2 + 32 = 35 strings. The letters are 10 columns wide with one blank column between
// them, 10 + 1 + 10 + 1 + 10 = 32, and 14 rows high with 9 blank rows above and below. Spaces are
// pixels here, so trimming a row would make it too short.
constexpr const char* kNewIconXpm[] = {
    "32 32 2 1",
    "  c None",
    "m c #FF00FF",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "mm      mm mmmmmmmmmm mm      mm",
    "mm      mm mmmmmmmmmm mm      mm",
    "mmmm    mm mm         mm      mm",
    "mmmm    mm mm         mm      mm",
    "mm  mm  mm mm         mm      mm",
    "mm  mm  mm mm         mm      mm",
    "mm    mmmm mmmmmmmm   mm  mm  mm",
    "mm    mmmm mmmmmmmm   mm  mm  mm",
    "mm      mm mm         mm  mm  mm",
    "mm      mm mm         mm  mm  mm",
    "mm      mm mm         mmmm  mmmm",
    "mm      mm mm         mmmm  mmmm",
    "mm      mm mmmmmmmmmm mm      mm",
    "mm      mm mmmmmmmmmm mm      mm",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
};

// The single colour line starts with a space, which is the pixel key, and maps it to None. The
// size equals that of kNewIconXpm, so one can replace the other without a change in size.
constexpr const char* kBlankIconXpm[] = {
    "32 32 1 1",
    "  c None",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
    "                                ",
};

}  // namespace

// The header declares these templates extern const, which gives them external linkage although
// they are defined constexpr. Being constexpr, they are initialized before any dynamic
// initialization runs.
constexpr ui::IconTemplate kAppIcon{IDR_MAINFRAME, kAppIconXpm};
constexpr ui::IconTemplate kNewIcon{IDI_NEW, kNewIconXpm};
constexpr ui::IconTemplate kBlankIcon{IDI_BLANK, kBlankIconXpm};

// Run this before anything looks up one of these icons by number. A new icon needs an id, its art,
// a template and an entry in the list below; a template left out of the list is not registered.
void RegisterIcons()
{
    // The list holds pointers to the namespace-scope templates, so RegisterIcon receives those
    // objects and not temporary copies. They last until the program ends, whatever the framework
    // keeps of them.
    for (const ui::IconTemplate* icon : {&kAppIcon, &kNewIcon, &kBlankIcon}) {
        ui::RegisterIcon(*icon);
    }
}

}  // namespace res
