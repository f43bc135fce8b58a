// A dialog fits the screen. Run on a real X display (Xvfb): on 1024 x 600 at twice the scale
// Parameter Setting is taller than the screen, so it shows in a scroll area that the window
// fits around, and its Save and Back can be scrolled to and clicked; at the normal scale on
// 1024 x 768, where it has room, the window is the dialog's own size, with no scroll area.
#include <QApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include "params/dlgset.h"
#include "tests/params/common.h"
#include "tests/support/uitesting.h"

namespace paramtest {
namespace {

namespace ut = ui::testing;

constexpr int kSave = 4;
constexpr int kBack = 2;

class ScreenFitTest : public ParamsTest {};

// The screen's available area, in the window's own (scaled) pixels.
QRect Available(QWidget* w)
{
    return w->screen()->availableGeometry();
}

TEST_F(ScreenFitTest, SmallScreenScrollsToSaveAndBack)
{
    EnterParameterSetting();
    FillController();
    CParameterSettingDlg dlg;
    ut::ModalScript script;
    bool saved = false;
    script.On(129, [&](ui::Dialog& d) {
        QWidget* window = ut::WindowWidget(d);
        ASSERT_TRUE(ut::RunUntil([&] { return window->isVisible(); }));
        EXPECT_TRUE(Available(window).contains(window->geometry()))
            << "window " << window->width() << "x" << window->height() << " on "
            << Available(window).width() << "x" << Available(window).height();
        auto* scroll = window->findChild<QScrollArea*>();
        ASSERT_NE(scroll, nullptr) << "the dialog is taller than the screen: it needs to scroll";
        // The operator scrolls to the bottom; Save and Back are then inside the window.
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->maximum());
        ut::RunFor(50);
        for (const int id : {kSave, kBack}) {
            QWidget* b = ut::ControlWidget(d, id);
            const QRect at(b->mapTo(window, QPoint(0, 0)), b->size());
            EXPECT_TRUE(window->rect().contains(at)) << id;
            EXPECT_TRUE(scroll->viewport()->rect().contains(
                QRect(b->mapTo(scroll->viewport(), QPoint(0, 0)), b->size())))
                << id;
        }
        ut::Click(d, kSave);
        saved = WaitForRequest(
            [](const sim::Request& r) { return r.function == 5 && r.address == 35; });
        ut::Click(d, kBack);
    });
    EXPECT_EQ(dlg.DoModal(), ui::IDCANCEL);  // Back, clicked through the window
    EXPECT_TRUE(saved);
    EXPECT_TRUE(script.Problems().empty());
}

TEST_F(ScreenFitTest, NormalScaleKeepsTheDialogAsItIs)
{
    EnterParameterSetting();
    CParameterSettingDlg dlg;
    ut::ModalScript script;
    script.On(129, [&](ui::Dialog& d) {
        QWidget* window = ut::WindowWidget(d);
        const ut::Units u = ut::BaseUnits(d);
        // 346 x 399 dialog units.
        EXPECT_EQ(window->width(), (346 * u.x * 2 + 4) / 8);
        EXPECT_EQ(window->height(), (399 * u.y * 2 + 8) / 16);
        EXPECT_EQ(window->findChild<QScrollArea*>(), nullptr);
        EXPECT_EQ(ut::ControlWidget(d, kSave)->parentWidget(), window);
        d.EndDialog(ui::IDCANCEL);
    });
    dlg.DoModal();
    EXPECT_TRUE(script.Problems().empty());
}

}  // namespace
}  // namespace paramtest
