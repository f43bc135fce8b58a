// The program screens' dialog templates: every addressed control once, inside the client
// area, one default button, the cancel button present.
#include <set>

#include <gtest/gtest.h>

#include "res/edit_program.h"
#include "res/gcode_file_setting.h"
#include "res/gcode_view.h"
#include "res/updown_load.h"

namespace {

TEST(ProgramScreenTemplates, ControlsAreUniqueInsideTheWindowWithOneDefaultButton)
{
    // The numeric ids and captions are written out here and not taken from the resource headers,
    // so a change there has to be made here as well.
    const struct {
        const ui::DialogTemplate& tmpl;
        int id;
        const char* caption;
        int defaultButton;
    } cases[] = {
        {res::kGcodeViewDialog, 135, "G-code View", res::gcode_view::IDC_JUMP},
        {res::kEditProgramDialog, 136, "Edit Program", res::edit_program::IDC_SAVE},
        {res::kGcodeFileSettingDialog, 139, "G-code File Setting",
         res::gcode_file_setting::IDC_SAVE},
        {res::kUpDownLoadDialog, 131, "Upload and Download", res::updown_load::IDC_READ_USB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(c.tmpl.id, c.id);
        EXPECT_STREQ(c.tmpl.caption, c.caption);
        std::set<int> ids;
        std::set<int> defaults;
        for (const ui::ControlTemplate& ctl : c.tmpl.controls) {
            // Controls with kNoId may share that id, so they are left out of the uniqueness check,
            // but their position is still checked.
            if (ctl.id != ui::kNoId) {
                EXPECT_TRUE(ids.insert(ctl.id).second) << "twice: " << ctl.id;
            }
            EXPECT_GE(ctl.x, 0) << ctl.text;
            EXPECT_GE(ctl.y, 0) << ctl.text;
            // A control may end exactly on the window's edge: a left of 10 and a width of 90 fit a
            // width of 100.
            EXPECT_LE(ctl.x + ctl.cx, c.tmpl.cx) << ctl.id << " " << ctl.text;
            EXPECT_LE(ctl.y + ctl.cy, c.tmpl.cy) << ctl.id << " " << ctl.text;
            if (ctl.kind == ui::ControlKind::PushButton && (ctl.style & ui::Style::Default)) {
                defaults.insert(ctl.id);
            }
        }
        // Comparing the whole set catches a missing default button, a second one and the wrong one
        // alike.
        EXPECT_EQ(defaults, std::set<int>{c.defaultButton});
        EXPECT_TRUE(ids.count(ui::IDCANCEL));
    }
}

}  // namespace
