// Dialog templates: what a dialog and its controls look like, as plain data.
//
// A template gives each control its id, kind, caption, position and size in dialog units
// and its styles. Templates live in res/; the framework builds real windows from them.
#pragma once

#include <cstdint>
#include <span>

namespace ui {

constexpr int kNoId = -1;  // a control the code never addresses (labels, group boxes)

// Result codes of a modal run and the ids of the two standard buttons.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

enum class ControlKind : uint8_t {
    PushButton,  // Style::Default marks the one default button
    Static,      // text; several lines; Style::Right, Style::NoPrefix
    GroupBox,
    Edit,      // Style::ReadOnly, Digits, Password, UpperCase, AutoHScroll, Multiline
    CheckBox,  // Style::Auto (two-state automatic), Style::PushLike
    Picture,   // an icon picture; caption holds nothing, `icon` names the icon resource
};

namespace Style {
constexpr uint32_t None = 0;
constexpr uint32_t Default = 1u << 0;      // push button: the default button
constexpr uint32_t Right = 1u << 1;        // static: right-aligned
constexpr uint32_t NoPrefix = 1u << 2;     // static: '&' shown as it is
constexpr uint32_t ReadOnly = 1u << 3;     // edit
constexpr uint32_t Digits = 1u << 4;       // edit: only digit keys are accepted
constexpr uint32_t Password = 1u << 5;     // edit: shows a mask character per character
constexpr uint32_t UpperCase = 1u << 6;    // edit: typed letters become upper case
constexpr uint32_t AutoHScroll = 1u << 7;  // edit: scrolls when text passes the right edge
constexpr uint32_t Multiline = 1u << 8;    // edit: several lines
constexpr uint32_t Auto = 1u << 9;         // check box: toggles itself when clicked
constexpr uint32_t PushLike = 1u << 10;    // check box: looks like a push button
constexpr uint32_t Disabled = 1u << 11;    // any control: starts disabled
constexpr uint32_t Hidden = 1u << 12;      // any control: starts hidden
constexpr uint32_t Center = 1u << 13;      // static: centred
constexpr uint32_t Border = 1u << 14;      // static or picture: sunken border
}  // namespace Style

struct ControlTemplate {
    int id;  // kNoId when the code never addresses it
    ControlKind kind;
    const char* text;  // caption or initial text, UTF-8
    int x, y, cx, cy;  // dialog units
    uint32_t style;
    int icon = 0;  // Picture: icon resource number (0: none)
};

struct DialogTemplate {
    int id;                                     // resource number
    const char* caption;                        // UTF-8
    int cx, cy;                                 // client area, dialog units
    std::span<const ControlTemplate> controls;  // template order is tab order
    bool minimizeBox = false;
    bool taskbar = false;  // shown in the task bar (the main window)
};

}  // namespace ui

namespace ui {

// An icon drawn by us, as XPM rows (width, height, colours, pixels).
struct IconTemplate {
    int id;
    const char* const* xpm;
};

}  // namespace ui
