// Dialogs built from templates: geometry in dialog units, focus and tab order, the default
// button, Enter, Esc and the close box, the command table, edit and check box styles,
// nested modal runs with timers, message boxes and the About entry.
#include <QApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "tests/ui/fixture.h"
#include "ui/app.h"

namespace uitest {
namespace {

using ui::testing::MessageBoxRecorder;
using ui::testing::ModalScript;
namespace t = ui::testing;

// Runs `d` modally with `action` as its script; returns the run's result.
int RunWith(TestDialog& d, std::function<void(ui::Dialog&)> action, ModalScript* script = nullptr)
{
    std::optional<ModalScript> local;
    if (script == nullptr)
        local.emplace();
    ModalScript& s = script != nullptr ? *script : *local;
    s.On(d.TemplateId(), std::move(action));
    const int result = d.DoModal();
    EXPECT_TRUE(s.Problems().empty()) << s.Problems().front();
    return result;
}

TEST(DialogGeometry, DialogUnitsFollowTheFontBaseUnitsAndRoundLikeMulDiv)
{
    TestDialog d;
    if (t::WindowWidget(d)->font().family() != "DejaVu Sans")
        GTEST_SKIP() << "another dialog font";
    // DejaVu Sans 8 at 96 dpi is 11 px: its 52 letters average 6.79 px, its height is 13.
    const t::Units u = t::BaseUnits(d);
    EXPECT_EQ(u.x, 7);
    EXPECT_EQ(u.y, 13);
    // 200 x 100 units: 350 x 162.5 pixels, halves rounded up.
    const t::Rect client = t::ClientRect(d);
    EXPECT_EQ(client.width, 350);
    EXPECT_EQ(client.height, 163);
    // Edit at 70, 20, 60 x 12 units.
    const t::Rect r = t::ControlRect(d, kDigitsEdit);
    EXPECT_EQ(r.x, 123);  // 122.5
    EXPECT_EQ(r.y, 33);   // 32.5
    EXPECT_EQ(r.width, 105);
    EXPECT_EQ(r.height, 20);  // 19.5
    // Jog button at 140, 40, 27 x 17.
    const t::Rect j = t::ControlRect(d, kJogButton);
    EXPECT_EQ(j.x, 245);
    EXPECT_EQ(j.y, 65);
    EXPECT_EQ(j.width, 47);   // 47.25
    EXPECT_EQ(j.height, 28);  // 27.625
}

TEST(DialogFocus, TabOrderIsTemplateOrderAndFocusStartsOnTheFirstControl)
{
    TestDialog d;
    EXPECT_EQ(t::TabOrder(d),
              (std::vector<int>{ui::IDOK, ui::IDCANCEL, kDigitsEdit, kUpperEdit, kPasswordEdit,
                                kAutoCheck, kManualCheck, kJogButton, kOpenInner, kPushLike}));
    std::vector<int> seen;
    RunWith(d, [&](ui::Dialog& dlg) {
        EXPECT_TRUE(t::WindowWidget(dlg)->isActiveWindow());  // scripts start on an active window
        seen.push_back(dlg.GetFocusId());
        t::PressKey(dlg, t::Key::Tab);
        seen.push_back(dlg.GetFocusId());
        t::PressKey(dlg, t::Key::Tab);
        seen.push_back(dlg.GetFocusId());
        dlg.EndDialog(ui::IDCANCEL);
    });
    EXPECT_EQ(seen, (std::vector<int>{ui::IDOK, ui::IDCANCEL, kDigitsEdit}));
}

TEST(DialogFocus, InitDialogReturningFalseKeepsTheFocusItSet)
{
    TestDialog d;
    d.initResult = false;
    d.onInit = [&] { d.GotoDlgCtrl(kUpperEdit); };
    int focus = 0;
    RunWith(d, [&](ui::Dialog& dlg) {
        focus = dlg.GetFocusId();
        dlg.EndDialog(ui::IDCANCEL);
    });
    EXPECT_EQ(focus, kUpperEdit);
}

TEST(DialogKeys, EnterRunsTheDefaultButtonEscAndTheCloseBoxCancel)
{
    {
        TestDialog d;
        EXPECT_TRUE(t::IsDefaultButton(d, ui::IDOK));
        int cancels = 0;
        d.Bind(ui::IDCANCEL, [&] { ++cancels; });
        EXPECT_EQ(RunWith(d,
                          [](ui::Dialog& dlg) {
                              t::Click(
                                  dlg,
                                  ui::IDCANCEL);  // a pushed button is default only while focused
                              t::TypeText(dlg, kDigitsEdit, "12");
                              t::PressEnter(dlg);
                          }),
                  ui::IDOK);
        EXPECT_EQ(cancels, 1);
        EXPECT_EQ(d.GetDlgItemText(kDigitsEdit), "12");
    }
    {
        TestDialog d;
        EXPECT_EQ(RunWith(d,
                          [](ui::Dialog& dlg) {
                              t::TypeText(dlg, kUpperEdit, "x");
                              t::PressEscape(dlg);
                          }),
                  ui::IDCANCEL);
    }
    {
        TestDialog d;
        EXPECT_EQ(RunWith(d, [](ui::Dialog& dlg) { t::CloseBox(dlg); }), ui::IDCANCEL);
        EXPECT_EQ(d.calls.back(), "close");
    }
    {
        // A focused push button takes Enter itself, as the operator expects.
        TestDialog d;
        int inner = 0;
        d.Bind(kOpenInner, [&] {
            ++inner;
            d.EndDialog(42);
        });
        EXPECT_EQ(RunWith(d,
                          [](ui::Dialog& dlg) {
                              dlg.GotoDlgCtrl(kOpenInner);
                              t::PressEnter(dlg);
                          }),
                  42);
        EXPECT_EQ(inner, 1);
    }
}

TEST(DialogCommands, TheCommandTableDispatchesClicksAndMayTakeOverOkAndCancel)
{
    TestDialog d;
    std::vector<int> clicks;
    d.Bind(kJogButton, [&] { clicks.push_back(kJogButton); });
    d.Bind(ui::IDCANCEL, [&] { clicks.push_back(ui::IDCANCEL); });  // Cancel no longer ends
    const int result = RunWith(d, [&](ui::Dialog& dlg) {
        t::Click(dlg, kJogButton);  // inside the group box drawn over it in template order
        t::Click(dlg, ui::IDCANCEL);
        t::PressEscape(dlg);
        EXPECT_TRUE(dlg.IsRunning());
        t::Click(dlg, ui::IDOK);
    });
    EXPECT_EQ(result, ui::IDOK);
    EXPECT_EQ(clicks, (std::vector<int>{kJogButton, ui::IDCANCEL, ui::IDCANCEL}));
}

TEST(DialogControls, EditStylesFilterTypedKeysButNotPastedText)
{
    TestDialog d;
    RunWith(d, [](ui::Dialog& dlg) {
        t::TypeText(dlg, kDigitsEdit, "1a2 b3");
        EXPECT_EQ(dlg.GetDlgItemText(kDigitsEdit), "123");
        t::PasteText(dlg, kDigitsEdit, " 45 ");
        EXPECT_EQ(dlg.GetDlgItemText(kDigitsEdit), " 45 ");
        t::TypeText(dlg, kUpperEdit, "abC1");
        EXPECT_EQ(dlg.GetDlgItemText(kUpperEdit), "ABC1");
        t::PasteText(dlg, kUpperEdit, "xy");
        EXPECT_EQ(dlg.GetDlgItemText(kUpperEdit), "XY");
        t::TypeText(dlg, kPasswordEdit, "1234");
        EXPECT_EQ(dlg.GetDlgItemText(kPasswordEdit), "1234");
        EXPECT_NE(t::DisplayedText(dlg, kPasswordEdit), "1234");
        EXPECT_EQ(t::DisplayedText(dlg, kPasswordEdit).find('1'), std::string::npos);
        dlg.EndDialog(ui::IDCANCEL);
    });
}

TEST(DialogControls, ADigitsOnlyEditSaysWhyItRefusesAKey)
{
    TestDialog d;
    RunWith(d, [](ui::Dialog& dlg) {
        t::TypeText(dlg, kDigitsEdit, "25");
        EXPECT_EQ(t::ShownHint(), "");
        t::TypeKeys(dlg, ".");
        EXPECT_EQ(dlg.GetDlgItemText(kDigitsEdit), "25");
        EXPECT_EQ(t::ShownHint(), "Unacceptable character: you can only type a number here");
        // Beside the field, inside the dialog, over no other control and not over the field.
        QWidget* edit = t::ControlWidget(dlg, kDigitsEdit);
        const QWidget* hint = nullptr;
        for (QLabel* l : edit->parentWidget()->findChildren<QLabel*>()) {
            if (l->isVisible() && l->text().toStdString() == t::ShownHint())
                hint = l;
        }
        ASSERT_NE(hint, nullptr);
        const QRect at = hint->geometry();
        EXPECT_TRUE(edit->parentWidget()->rect().contains(at));
        for (QWidget* w :
             edit->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w == hint || w->isHidden() || qobject_cast<QGroupBox*>(w) != nullptr)
                continue;
            EXPECT_FALSE(at.intersects(w->geometry())) << w->metaObject()->className();
        }
        if (const char* shot = std::getenv("HINT_SHOT"))
            t::WindowWidget(dlg)->grab().save(shot);
        // The next key takes it away.
        t::TypeKeys(dlg, "3");
        EXPECT_EQ(t::ShownHint(), "");
        EXPECT_EQ(dlg.GetDlgItemText(kDigitsEdit), "253");
        dlg.EndDialog(ui::IDCANCEL);
    });
}

// Each number form takes the keys of the numbers it shows and refuses the others with the
// hint: (form, text typed key by key) -> text the edit holds, hint shown.
TEST(DialogControls, ADigitsOnlyEditTakesTheKeysOfItsNumberForm)
{
    using F = ui::NumberForm;
    struct Case {
        F form;
        const char* typed;
        const char* held;
        bool hint;
    };
    const Case cases[] = {
        {F::Unsigned, "25", "25", false},      {F::Unsigned, "2.5", "25", true},
        {F::Unsigned, "-3", "3", true},        {F::Signed, "-3", "-3", false},
        {F::Signed, "3-", "3", true},          {F::Signed, "--3", "-3", true},
        {F::Signed, "2.5", "25", true},        {F::Decimal, "2.5", "2.5", false},
        {F::Decimal, "-0.29", "-0.29", false}, {F::Decimal, ".75", ".75", false},
        {F::Decimal, "1.2.3", "1.23", true},   {F::Decimal, "1-2", "12", true},
        {F::Decimal, "1e2", "12", true},       {F::Decimal, "+5", "5", true},
        {F::Decimal, "1,5", "15", true},       {F::Signed, "a", "", true},
    };
    for (const Case& c : cases) {
        TestDialog d;
        RunWith(d, [&](ui::Dialog& dlg) {
            dlg.SetNumberForm(kDigitsEdit, c.form);
            bool hinted = false;
            t::TypeText(dlg, kDigitsEdit, "");
            for (const char* k = c.typed; *k != '\0'; ++k) {
                t::TypeKeys(dlg, std::string(1, *k));
                hinted = hinted || !t::ShownHint().empty();
            }
            EXPECT_EQ(dlg.GetDlgItemText(kDigitsEdit), c.held) << c.typed;
            EXPECT_EQ(hinted, c.hint) << c.typed;
            dlg.EndDialog(ui::IDCANCEL);
        });
    }
    // A minus goes only in front; a digit typed in front of it is refused too.
    TestDialog d;
    RunWith(d, [&](ui::Dialog& dlg) {
        dlg.SetNumberForm(kDigitsEdit, F::Decimal);
        t::TypeText(dlg, kDigitsEdit, "5");
        auto* e = static_cast<QLineEdit*>(t::ControlWidget(dlg, kDigitsEdit));
        e->setCursorPosition(0);
        t::TypeKeys(dlg, "-");
        EXPECT_EQ(dlg.GetDlgItemText(kDigitsEdit), "-5");
        e->setCursorPosition(0);
        t::TypeKeys(dlg, "1");
        EXPECT_EQ(dlg.GetDlgItemText(kDigitsEdit), "-5");
        EXPECT_NE(t::ShownHint(), "");
        // A pasted text that is no number still takes digits, as it always has.
        t::PasteText(dlg, kDigitsEdit, "x");
        t::TypeKeys(dlg, "7");
        EXPECT_EQ(dlg.GetDlgItemText(kDigitsEdit), "x7");
        dlg.EndDialog(ui::IDCANCEL);
    });
    // Other edits take any text whatever form they are given.
    TestDialog any;
    RunWith(any, [&](ui::Dialog& dlg) {
        dlg.SetNumberForm(kUpperEdit, F::Signed);
        t::TypeText(dlg, kUpperEdit, "a.5");
        EXPECT_EQ(dlg.GetDlgItemText(kUpperEdit), "A.5");
        dlg.EndDialog(ui::IDCANCEL);
    });
}

TEST(DialogControls, AnEditGivenATextShowsItFromItsFirstCharacter)
{
    TestDialog d;
    const std::string longText(80, 'W');
    RunWith(d, [&](ui::Dialog& dlg) {
        for (const int id : {kUpperEdit, kDigitsEdit}) {
            dlg.SetDlgItemText(id, longText);
            auto* e = static_cast<QLineEdit*>(t::ControlWidget(dlg, id));
            EXPECT_EQ(e->cursorPosition(), 0) << id;
            EXPECT_LT(e->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), e->width() / 4)
                << id;
            // Focused with its text selected, as tabbing into it does: still from the start.
            dlg.GotoDlgCtrl(id);
            EXPECT_EQ(e->selectedText().size(), 80) << id;
            EXPECT_LT(e->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), e->width() / 4)
                << id;
        }
        dlg.EndDialog(ui::IDCANCEL);
    });
}

// The first row, from the top, where column x differs from the window's background.
int FirstDrawnRow(const QImage& image, int x)
{
    const QRgb background = image.pixel(x, 0);
    for (int y = 1; y < image.height(); ++y) {
        if (image.pixel(x, y) != background)
            return y;
    }
    return -1;
}

TEST(DialogControls, AGroupFrameRunsThroughTheMiddleOfItsTitleLine)
{
    TestDialog d;
    RunWith(d, [&](ui::Dialog& dlg) {
        QWidget* window = t::WindowWidget(dlg);
        QWidget* group = nullptr;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (w->inherits("QGroupBox"))
                group = w;
        }
        ASSERT_NE(group, nullptr);
        const QImage image = group->grab().toImage();
        const int middle = QFontMetrics(group->font()).height() / 2;
        // Right of the title the frame's top line; the left edge starts at the same row.
        EXPECT_EQ(FirstDrawnRow(image, image.width() * 3 / 4), middle);
        EXPECT_EQ(FirstDrawnRow(image, 0), middle);
        dlg.EndDialog(ui::IDCANCEL);
    });
}

TEST(DialogControls, APushLikeCheckBoxThatIsOnStandsOut)
{
    TestDialog d;
    RunWith(d, [&](ui::Dialog& dlg) {
        QWidget* button = t::ControlWidget(dlg, kPushLike);
        dlg.CheckDlgButton(kPushLike, 0);
        const QImage off = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        dlg.CheckDlgButton(kPushLike, 1);
        const QImage on = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(on.size(), off.size());
        // The mean difference of the colour channels over the face of the button.
        double sum = 0;
        for (int y = 0; y < on.height(); ++y) {
            for (int x = 0; x < on.width(); ++x) {
                const QRgb a = on.pixel(x, y);
                const QRgb b = off.pixel(x, y);
                sum += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) +
                       std::abs(qBlue(a) - qBlue(b));
            }
        }
        const double mean = sum / (3.0 * on.width() * on.height());
        EXPECT_GT(mean, 40.0);
        dlg.CheckDlgButton(kPushLike, 0);
        const QImage offAgain = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(offAgain, off);
        dlg.EndDialog(ui::IDCANCEL);
    });
}

TEST(DialogControls, TextAndCheckStateById)
{
    TestDialog d;
    std::vector<int> clicks;
    d.Bind(kManualCheck, [&] { clicks.push_back(kManualCheck); });
    d.Bind(kAutoCheck, [&] { clicks.push_back(kAutoCheck); });
    RunWith(d, [&](ui::Dialog& dlg) {
        t::Click(dlg, kAutoCheck);
        EXPECT_EQ(dlg.IsDlgButtonChecked(kAutoCheck), 1);
        t::Click(dlg, kManualCheck);  // not automatic: only its handler may check it
        EXPECT_EQ(dlg.IsDlgButtonChecked(kManualCheck), 0);
        dlg.CheckDlgButton(kManualCheck, 1);
        EXPECT_EQ(dlg.IsDlgButtonChecked(kManualCheck), 1);
        t::Click(dlg, kPushLike);
        EXPECT_EQ(dlg.IsDlgButtonChecked(kPushLike), 1);
        EXPECT_EQ(dlg.IsDlgButtonChecked(kJogButton), 0);
        dlg.EndDialog(ui::IDCANCEL);
    });
    EXPECT_EQ(clicks, (std::vector<int>{kAutoCheck, kManualCheck}));

    // Static text keeps what was set; '&' is a mnemonic marker unless the style says no
    // prefix, and "\r\n" ends a line.
    d.SetDlgItemText(kJogButton, "Y-");
    EXPECT_EQ(d.GetDlgItemText(kJogButton), "Y-");
    d.SetWindowText("Velmaro PC HMI V1.3-Connecting");
    EXPECT_EQ(d.GetWindowText(), "Velmaro PC HMI V1.3-Connecting");
}

constexpr int kStatic = 1;
constexpr int kStaticNoPrefix = 2;
constexpr std::array<ui::ControlTemplate, 2> kStatics{{
    {kStatic, ui::ControlKind::Static, "A&&B &Go", 5, 5, 100, 30, ui::Style::Right},
    {kStaticNoPrefix, ui::ControlKind::Static, "A&B", 5, 40, 100, 10, ui::Style::NoPrefix},
}};
constexpr ui::DialogTemplate kStaticTemplate{902, "Statics", 120, 60, kStatics};

TEST(DialogControls, StaticTextShowsPrefixLinesAndKeepsWhatWasSet)
{
    TestDialog d(kStaticTemplate);
    EXPECT_EQ(t::DisplayedText(d, kStatic), "A&B Go");
    EXPECT_EQ(t::DisplayedText(d, kStaticNoPrefix), "A&B");
    d.SetDlgItemText(kStatic, "1 On\r\n2 Off\r\n");
    EXPECT_EQ(d.GetDlgItemText(kStatic), "1 On\r\n2 Off\r\n");
    EXPECT_EQ(t::DisplayedText(d, kStatic), "1 On\n2 Off\n");
    d.SetDlgItemText(kStatic, "你好");
    EXPECT_EQ(d.GetDlgItemText(kStatic), "你好");
}

TEST(DialogRuns, NestedRunsReturnTheirResultsAndAreScriptedInOrder)
{
    TestDialog outer;
    int innerResult = 0;
    std::string typed;
    outer.Bind(kOpenInner, [&] {
        TestDialog inner(kInnerTemplate);
        innerResult = inner.DoModal();
        typed = inner.GetDlgItemText(kDigitsEdit);
    });
    ModalScript script;
    script.TypeAndOk(kInnerDialog, kDigitsEdit, "1234");
    const int result = RunWith(
        outer,
        [](ui::Dialog& dlg) {
            t::Click(dlg, kOpenInner);  // returns when the inner run has ended
            EXPECT_EQ(t::TopDialog(), &dlg);
            dlg.MessageBox("Incorrect password");  // the script answers it
            dlg.EndDialog(7);
        },
        &script);
    EXPECT_EQ(script.MessageBoxes(), std::vector<std::string>{"Incorrect password"});
    EXPECT_EQ(result, 7);
    EXPECT_EQ(innerResult, ui::IDOK);
    EXPECT_EQ(typed, "1234");
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(script.Started(), (std::vector<int>{kTestDialog, kInnerDialog}));
    EXPECT_EQ(t::TopDialog(), nullptr);
}

TEST(DialogRuns, AnUnscriptedRunIsCancelledAndReported)
{
    TestDialog d;
    ModalScript script;
    EXPECT_EQ(d.DoModal(), ui::IDCANCEL);
    ASSERT_EQ(script.Problems().size(), 1u);
}

TEST(DialogRuns, EndDialogDuringInitDialogEndsTheRunBeforeItShows)
{
    TestDialog d;
    d.onInit = [&] { d.EndDialog(5); };
    ModalScript script;
    EXPECT_EQ(d.DoModal(), 5);
    EXPECT_TRUE(script.Started().empty());
}

TEST(DialogRuns, AHiddenWindowKeepsItsRunAndItsTimers)
{
    // The main window hides instead of closing while an automation client holds it.
    TestDialog d;
    int ticks = 0;
    d.onTimer = [&](int) { ++ticks; };
    d.onInit = [&] { d.SetTimer(1, 10); };
    RunWith(d, [&](ui::Dialog& dlg) {
        dlg.ShowWindow(false);
        EXPECT_FALSE(dlg.IsWindowVisible());
        const int before = ticks;
        EXPECT_TRUE(t::RunUntil([&] { return ticks >= before + 3; }));
        EXPECT_TRUE(dlg.IsRunning());
        dlg.ShowWindow(true);
        dlg.EndDialog(ui::IDOK);
    });
}

TEST(DialogTimers, OuterTimersKeepTickingDuringANestedRunAndNeverReenter)
{
    TestDialog outer;
    int outerTicks = 0;
    int depth = 0;
    int maxDepth = 0;
    int slowTicks = 0;
    outer.onTimer = [&](int id) {
        if (id == 1)
            ++outerTicks;
        if (id != 2)
            return;
        // Timer 2's handler runs a nested modal run of its own: its ticks must not pile up
        // in the nested loop and re-enter it.
        ++slowTicks;
        ++depth;
        maxDepth = std::max(maxDepth, depth);
        if (slowTicks == 1) {
            TestDialog inner(kInnerTemplate);
            inner.DoModal();
        }
        --depth;
    };
    outer.onInit = [&] {
        outer.SetTimer(1, 20);
        outer.SetTimer(2, 10);
    };
    int ticksDuringInner = 0;
    ModalScript script;
    script.On(kInnerDialog, [&](ui::Dialog& inner) {
        const int before = outerTicks;
        EXPECT_TRUE(t::RunUntil([&] { return outerTicks >= before + 3; }, 20000));
        ticksDuringInner = outerTicks - before;
        t::RunFor(100);  // timer 2 falls due many times meanwhile
        inner.EndDialog(ui::IDOK);
    });
    RunWith(
        outer,
        [&](ui::Dialog& dlg) {
            EXPECT_TRUE(t::RunUntil([&] { return slowTicks >= 3; }, 20000));
            dlg.EndDialog(ui::IDOK);
        },
        &script);
    EXPECT_GE(ticksDuringInner, 3);
    EXPECT_EQ(maxDepth, 1);
}

TEST(DialogTimers, TicksOfABlockedHandlerCoalesceAndKillTimerStopsThem)
{
    TestDialog d;
    std::vector<std::chrono::steady_clock::time_point> ticks;
    d.onTimer = [&](int) {
        ticks.push_back(std::chrono::steady_clock::now());
        if (ticks.size() == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (ticks.size() == 3)
            d.KillTimer(1);
    };
    d.onInit = [&] { d.SetTimer(1, 10); };
    RunWith(d, [&](ui::Dialog& dlg) {
        EXPECT_TRUE(t::RunUntil([&] { return ticks.size() >= 3; }, 20000));
        t::RunFor(100);
        dlg.EndDialog(ui::IDOK);
    });
    // Thirty periods passed while the first tick blocked; they came as one tick, and the
    // third tick's KillTimer stopped the rest.
    EXPECT_EQ(ticks.size(), 3u);
}

TEST(DialogTimers, InputQueuedWhileAHandlerIsBusyGoesBeforeTheNextTick)
{
    // Three timers fall due while each handler is busy (as in a transaction): a click that
    // comes meanwhile is handled as soon as the busy handler returns, before any tick.
    TestDialog d;
    std::vector<std::string> order;  // interface thread only
    std::atomic<int> busyAt{-1};     // index in `order` of the tick under way, -1: none
    d.onTimer = [&](int id) {
        order.push_back("tick " + std::to_string(id));
        busyAt = static_cast<int>(order.size()) - 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        busyAt = -1;
    };
    int clicks = 0;
    d.Bind(kJogButton, [&] {
        order.push_back("click");
        ++clicks;
    });
    d.onInit = [&] {
        for (int id = 1; id <= 3; ++id)
            d.SetTimer(id, 20);
    };
    std::vector<int> queuedDuring;
    RunWith(d, [&](ui::Dialog& dlg) {
        for (int round = 1; round <= 5; ++round) {
            const t::QueuedClick click(dlg, kJogButton);
            int during = -1;
            std::thread input([&] {
                while ((during = busyAt.load()) < 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                click.Queue();
            });
            EXPECT_TRUE(t::RunUntil([&] { return clicks == round; }, 20000));
            input.join();
            queuedDuring.push_back(during);
        }
        dlg.EndDialog(ui::IDOK);
    });
    ASSERT_EQ(queuedDuring.size(), 5u);
    for (const int at : queuedDuring) {
        ASSERT_LT(static_cast<std::size_t>(at + 1), order.size());
        EXPECT_EQ(order[at + 1], "click") << "queued during " << order[at];
    }
}

TEST(DialogTimers, ABusyHandlerLeavesOneDueTickPerTimer)
{
    // Timer 1's first handler is busy for 4.3 periods, blocked (as in a transaction) or in
    // a nested run. Every timer that fell due meanwhile ticks once after it, not once per
    // period missed; in a nested run the other timers keep ticking, timer 1 does not.
    using Clock = std::chrono::steady_clock;
    for (const bool nested : {false, true}) {
        SCOPED_TRACE(nested ? "nested run" : "blocked");
        TestDialog d;
        std::vector<std::pair<int, Clock::time_point>> ticks;
        Clock::time_point returned{};
        int ticks1DuringBusy = 0;
        bool busy = false;
        d.onTimer = [&](int id) {
            ticks.emplace_back(id, Clock::now());
            if (busy && id == 1)
                ++ticks1DuringBusy;
            if (id != 1 || returned != Clock::time_point{} || busy)
                return;
            busy = true;
            if (nested) {
                t::RunFor(430);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(430));
            }
            busy = false;
            returned = Clock::now();
        };
        d.onInit = [&] {
            for (int id = 1; id <= 3; ++id)
                d.SetTimer(id, 100);
        };
        RunWith(d, [&](ui::Dialog& dlg) {
            EXPECT_TRUE(t::RunUntil([&] { return returned != Clock::time_point{}; }, 20000));
            t::RunFor(250);  // two more periods
            dlg.EndDialog(ui::IDOK);
        });
        EXPECT_EQ(ticks1DuringBusy, 0);
        // Per timer, the ticks in the 40 ms after the return (the next period ends 70 ms
        // after it): the one that was due, once.
        for (const int id : nested ? std::vector<int>{1} : std::vector<int>{1, 2, 3}) {
            int count = 0;
            for (const auto& [tid, at] : ticks) {
                if (tid == id && at >= returned && at - returned < std::chrono::milliseconds(40))
                    ++count;
            }
            EXPECT_EQ(count, 1) << "timer " << id;
        }
    }
}

TEST(DialogTimers, TimersEndWithTheRun)
{
    TestDialog d;
    int ticks = 0;
    d.onTimer = [&](int) { ++ticks; };
    d.onInit = [&] { d.SetTimer(1, 5); };
    RunWith(d, [&](ui::Dialog& dlg) {
        EXPECT_TRUE(t::RunUntil([&] { return ticks > 0; }));
        dlg.EndDialog(ui::IDOK);
    });
    const int after = ticks;
    t::RunFor(60);
    EXPECT_EQ(ticks, after);
}

// The action hook hears what the operator does, in order: the run entered, buttons pressed,
// messages shown, the run left with its result. Typed text never reaches it.
TEST(DialogActions, TheHookHearsButtonsRunsAndMessagesButNoTypedText)
{
    std::vector<std::string> heard;
    ui::SetActionHook([&](const std::string& text) { heard.push_back(text); });
    MessageBoxRecorder boxes;
    TestDialog d;
    d.Bind(kJogButton, [&] { d.MessageBox("Not connect to controller!"); });
    RunWith(d, [&](ui::Dialog& dlg) {
        t::TypeText(dlg, kPasswordEdit, "1234");
        t::Click(dlg, kJogButton);
        t::PressEscape(dlg);
    });
    ui::SetActionHook(nullptr);
    EXPECT_EQ(heard, (std::vector<std::string>{"entered Test", "pressed \"X+\" in Test",
                                               "message \"Not connect to controller!\"",
                                               "pressed \"Cancel\" in Test", "left Test: Cancel"}));
    for (const std::string& text : heard)
        EXPECT_EQ(text.find("1234"), std::string::npos) << text;
}

TEST(DialogMessages, MessageBoxesCarryTheApplicationNameAsCaption)
{
    ui::SetAppName("brevik");
    MessageBoxRecorder boxes;
    TestDialog d;
    EXPECT_EQ(d.MessageBox("Not connect to controller!"), ui::IDOK);
    EXPECT_EQ(ui::AppMessageBox("Error opening serial port!"), ui::IDOK);
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Not connect to controller!",
                                                       "Error opening serial port!"}));
    EXPECT_EQ(boxes.Captions(), (std::vector<std::string>{"brevik", "brevik"}));
}

// The real box: the message as its text, the reason below it as Qt's informative text, an
// OK button and no icon; without a reason it has no informative text.
TEST(DialogMessages, AReasonShowsBelowTheMessage)
{
    ui::SetAppName("brevik");
    for (const std::string reason :
         {"COM1: /home/op/com/COM1 points to /dev/pts/7, which does not exist", ""}) {
        TestDialog d;
        QString text;
        QString informative;
        QString caption;
        int icon = -1;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                text = box->text();
                informative = box->informativeText();
                caption = box->windowTitle();
                icon = box->icon();
                box->accept();
            }
        });
        poll.start(5);
        EXPECT_EQ(d.MessageBox("Error opening serial port!", reason), ui::IDOK);
        EXPECT_EQ(text.toStdString(), "Error opening serial port!");
        EXPECT_EQ(informative.toStdString(), reason);
        EXPECT_EQ(caption.toStdString(), "brevik");
        EXPECT_EQ(icon, QMessageBox::NoIcon);
    }
}

TEST(DialogMessages, TheStringTableAnswersEmptyForMissingEntries)
{
    ui::RegisterString(101, "关于 Brevik(&A)...");
    EXPECT_EQ(ui::LoadString(101), "关于 Brevik(&A)...");
    EXPECT_EQ(ui::LoadString(4711), "");
}

TEST(DialogAbout, F1AndTheContextMenuEntryCallOnAboutOnlyWhenEnabled)
{
    TestDialog d;
    RunWith(d, [&](ui::Dialog& dlg) {
        t::PressKey(dlg, t::Key::F1);
        EXPECT_EQ(d.abouts, 0);
        dlg.EnableAboutEntry(std::string("About Brevik..."));
        t::PressKey(dlg, t::Key::F1);
        EXPECT_EQ(d.abouts, 1);
        t::ContextMenuAbout(dlg);
        EXPECT_EQ(d.abouts, 2);
        dlg.EndDialog(ui::IDOK);
    });
}

// A 4 x 3 icon: transparent, with a magenta centre.
const char* const kXpm[] = {"4 3 2 1", ". c None", "m c #FF00FF", "....", ".mm.", "...."};
constexpr ui::IconTemplate kIcon{148, kXpm};
constexpr int kPicture = 3;
constexpr std::array<ui::ControlTemplate, 2> kPictures{{
    {kPicture, ui::ControlKind::Picture, "", 11, 17, 20, 20, ui::Style::None, 148},
    {ui::IDOK, ui::ControlKind::PushButton, "OK", 178, 7, 50, 14, ui::Style::Default},
}};
constexpr ui::DialogTemplate kPictureTemplate{903, "About", 235, 49, kPictures};

TEST(DialogWindow, IconsShowAtTheirOwnSizeAndTheWindowReportsShowAndActivation)
{
    ui::RegisterIcon(kIcon);
    ASSERT_EQ(ui::FindIcon(148), &kIcon);
    TestDialog d(kPictureTemplate);
    EXPECT_EQ(t::ControlRect(d, kPicture).width, 4);
    EXPECT_EQ(t::ControlRect(d, kPicture).height, 3);
    d.SetIcon(kIcon);
    d.SetDlgItemIcon(kPicture, nullptr);

    struct Events : TestDialog {
        using TestDialog::TestDialog;
        std::vector<std::string> seen;
        void OnShow(bool shown) override { seen.push_back(shown ? "show" : "hide"); }
        void OnActivate(bool active) override
        {
            if (active)
                seen.push_back("active");
        }
    } e(kPictureTemplate);
    t::ModalScript script;
    script.On(903, [](ui::Dialog& dlg) { dlg.EndDialog(ui::IDOK); });
    EXPECT_EQ(e.DoModal(), ui::IDOK);
    EXPECT_EQ(e.seen, (std::vector<std::string>{"show", "active", "hide"}));
}

TEST(Startup, StepsSucceedHereAndCanBeMadeToFail)
{
    auto* app = ui::Application::Instance();
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(app->RunStartupStep(ui::StartupStep::Sockets));
    EXPECT_TRUE(app->RunStartupStep(ui::StartupStep::Automation));
    ui::Application::FailStartupStep(ui::StartupStep::Sockets);
    EXPECT_FALSE(app->RunStartupStep(ui::StartupStep::Sockets));
    EXPECT_TRUE(app->RunStartupStep(ui::StartupStep::Automation));
    ui::Application::FailStartupStep(ui::StartupStep::Sockets, false);
    EXPECT_TRUE(app->RunStartupStep(ui::StartupStep::Sockets));
}

}  // namespace
}  // namespace uitest
