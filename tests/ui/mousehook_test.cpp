// The mouse hook: left-button messages on controls reach PreTranslateMessage before they
// are dispatched, with the capture a pressed control holds, as the jog buttons need them.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QWindow>

#include "tests/ui/fixture.h"

namespace uitest {
namespace {

namespace t = ui::testing;
using ui::MouseMessage;

struct Seen {
    MouseMessage kind;
    int id;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* os)
{
    static const char* const kNames[] = {"down", "up", "dblclk", "leave"};
    *os << kNames[static_cast<int>(s.kind)] << " " << s.id;
}

std::vector<Seen> Messages(const TestDialog& d)
{
    std::vector<Seen> out;
    for (const auto& m : d.messages)
        out.push_back({m.kind, m.controlId});
    return out;
}

// Runs the test dialog with `action`, then ends it.
void RunDialog(TestDialog& d, const std::function<void(ui::Dialog&)>& action)
{
    t::ModalScript script;
    script.On(d.TemplateId(), [&](ui::Dialog& dlg) {
        action(dlg);
        dlg.EndDialog(ui::IDCANCEL);
    });
    d.DoModal();
    EXPECT_TRUE(script.Problems().empty());
}

TEST(MouseHook, PressAndReleaseReachTheHookBeforeTheButtonSeesThem)
{
    TestDialog d;
    bool downWhenHookSawUp = false;
    d.onMessage = [&](const ui::Message& m) {
        auto* b = qobject_cast<QPushButton*>(t::ControlWidget(d, kJogButton));
        if (m.kind == MouseMessage::LButtonDown) {
            EXPECT_FALSE(b->isDown());
        }
        if (m.kind == MouseMessage::LButtonUp)
            downWhenHookSawUp = b->isDown();
        return false;
    };
    int clicks = 0;
    d.Bind(kJogButton, [&] { ++clicks; });
    RunDialog(d, [](ui::Dialog& dlg) { t::Click(dlg, kJogButton); });
    EXPECT_EQ(Messages(d), (std::vector<Seen>{{MouseMessage::LButtonDown, kJogButton},
                                              {MouseMessage::LButtonUp, kJogButton}}));
    EXPECT_TRUE(downWhenHookSawUp);  // the button had been drawn pressed by the dispatched down
    EXPECT_EQ(clicks, 1);            // handed on, the click still happens
}

TEST(MouseHook, ReleaseOffTheButtonStillReachesThePressedControl)
{
    TestDialog d;
    int clicks = 0;
    d.Bind(kJogButton, [&] { ++clicks; });
    RunDialog(d, [](ui::Dialog& dlg) { t::PressMoveOffRelease(dlg, kJogButton); });
    EXPECT_EQ(Messages(d), (std::vector<Seen>{{MouseMessage::LButtonDown, kJogButton},
                                              {MouseMessage::MouseLeave, kJogButton},
                                              {MouseMessage::LButtonUp, kJogButton}}));
    EXPECT_EQ(clicks, 0);  // released off the button: no click
    EXPECT_TRUE(d.captureLost.empty());
}

// The pointer, with the left button held, over the centre of a control: a move event given
// to the window, which hands it to the pressed widget as it does the window system's.
void MoveBackOver(ui::Dialog& dlg, int id)
{
    QWidget* w = t::ControlWidget(dlg, id);
    const QPointF at = w->mapTo(t::WindowWidget(dlg), QPointF(w->rect().center()));
    QMouseEvent move(QEvent::MouseMove, at, t::WindowWidget(dlg)->mapToGlobal(at), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(t::WindowWidget(dlg)->windowHandle(), &move);
}

// Leaving the pressed control is reported once; coming back draws it pressed again and a
// release over it clicks, unless the dialog has released the capture on the leave: then the
// control stays released, the end is reported as a lost capture and no click follows.
TEST(MouseHook, LeavingThePressedControlIsReportedAndReleaseCaptureEndsThePress)
{
    for (const bool release : {false, true}) {
        SCOPED_TRACE(release ? "capture released on leaving" : "capture kept");
        TestDialog d;
        int clicks = 0;
        d.Bind(kJogButton, [&] { ++clicks; });
        d.onMessage = [&](const ui::Message& m) {
            if (release && m.kind == MouseMessage::MouseLeave)
                d.ReleaseCapture();
            return false;
        };
        bool downAfterLeave = true;
        bool downWhenBack = false;
        RunDialog(d, [&](ui::Dialog& dlg) {
            auto* b = qobject_cast<QPushButton*>(t::ControlWidget(dlg, kJogButton));
            t::Press(dlg, kJogButton);
            t::MoveOff(dlg, kJogButton);
            t::MoveOff(dlg, kJogButton);  // still off: nothing more to report
            downAfterLeave = b->isDown();
            MoveBackOver(dlg, kJogButton);
            downWhenBack = b->isDown();
            t::Release(dlg, kJogButton);
        });
        EXPECT_FALSE(downAfterLeave);
        EXPECT_EQ(downWhenBack, !release);
        EXPECT_EQ(clicks, release ? 0 : 1);
        EXPECT_EQ(d.captureLost, release ? std::vector<int>{kJogButton} : std::vector<int>{});
        EXPECT_EQ(Messages(d), (std::vector<Seen>{{MouseMessage::LButtonDown, kJogButton},
                                                  {MouseMessage::MouseLeave, kJogButton},
                                                  {MouseMessage::LButtonUp, kJogButton}}));
    }
}

TEST(MouseHook, DoubleClickComesAsDownUpDoubleClickUp)
{
    TestDialog d;
    RunDialog(d, [](ui::Dialog& dlg) { t::DoubleClick(dlg, kJogButton); });
    EXPECT_EQ(Messages(d), (std::vector<Seen>{{MouseMessage::LButtonDown, kJogButton},
                                              {MouseMessage::LButtonUp, kJogButton},
                                              {MouseMessage::LButtonDblClk, kJogButton},
                                              {MouseMessage::LButtonUp, kJogButton}}));
}

TEST(MouseHook, TheSpaceBarOnAFocusedButtonIsNoMouseMessage)
{
    TestDialog d;
    int clicks = 0;
    d.Bind(kJogButton, [&] { ++clicks; });
    RunDialog(d, [](ui::Dialog& dlg) {
        dlg.GotoDlgCtrl(kJogButton);
        t::PressKey(dlg, t::Key::Space);
    });
    EXPECT_TRUE(d.messages.empty());
    EXPECT_EQ(clicks, 1);  // the keyboard still clicks the button
}

TEST(MouseHook, ATrueAnswerSwallowsTheMessage)
{
    TestDialog d;
    d.onMessage = [](const ui::Message& m) { return m.kind == MouseMessage::LButtonDown; };
    int clicks = 0;
    d.Bind(kJogButton, [&] { ++clicks; });
    RunDialog(d, [](ui::Dialog& dlg) { t::Click(dlg, kJogButton); });
    EXPECT_EQ(clicks, 0);
    ASSERT_EQ(d.messages.size(), 2u);
}

TEST(MouseHook, ACaptureEndedWithoutButtonUpIsReportedOnce)
{
    {
        // The window loses the activation while the button is held.
        TestDialog d;
        RunDialog(d, [](ui::Dialog& dlg) {
            t::Press(dlg, kJogButton);
            t::Deactivate(dlg);
            t::ReleaseOff(dlg, kJogButton);
        });
        EXPECT_EQ(d.captureLost, (std::vector<int>{kJogButton}));
        auto* b = qobject_cast<QPushButton*>(t::ControlWidget(d, kJogButton));
        EXPECT_FALSE(b->isDown());
        // The release came off the button after the capture was gone: not the button's.
        EXPECT_EQ(Messages(d), (std::vector<Seen>{{MouseMessage::LButtonDown, kJogButton}}));
    }
    {
        // A message box opens while the button is held; disabling it later changes nothing.
        TestDialog d;
        t::MessageBoxRecorder boxes;
        RunDialog(d, [](ui::Dialog& dlg) {
            t::Press(dlg, kJogButton);
            dlg.MessageBox("Not connect to controller");
            dlg.EnableDlgItem(kJogButton, false);
        });
        EXPECT_EQ(d.captureLost, (std::vector<int>{kJogButton}));
    }
    {
        // Hiding the pressed control ends the capture as well.
        TestDialog d;
        RunDialog(d, [](ui::Dialog& dlg) {
            t::Press(dlg, kJogButton);
            dlg.ShowDlgItem(kJogButton, false);
        });
        EXPECT_EQ(d.captureLost, (std::vector<int>{kJogButton}));
    }
}

TEST(MouseHook, MessagesOfDisabledControlsAndOtherButtonsAreNotReported)
{
    TestDialog d;
    RunDialog(d, [](ui::Dialog& dlg) {
        dlg.EnableDlgItem(kJogButton, false);
        t::Click(dlg, kJogButton);
        dlg.EnableDlgItem(kJogButton, true);
        t::Click(dlg, kAutoCheck);
    });
    EXPECT_EQ(Messages(d), (std::vector<Seen>{{MouseMessage::LButtonDown, kAutoCheck},
                                              {MouseMessage::LButtonUp, kAutoCheck}}));
}

}  // namespace
}  // namespace uitest
