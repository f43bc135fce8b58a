// A small dialog for the framework's tests and a recorder of what the framework calls.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/dialog.h"
#include "tests/support/uitesting.h"

namespace uitest {

// ModalScript::On is keyed by these ids: the exchange test scripts the inner dialog through
// kInnerDialog, so the two must stay different.
constexpr int kTestDialog = 900;
constexpr int kInnerDialog = 901;

// kDigitsEdit appears in both templates, so a test can address the number field by the same id in
// either dialog.
constexpr int kDigitsEdit = 1010;
constexpr int kUpperEdit = 1011;
constexpr int kPasswordEdit = 1012;
constexpr int kAutoCheck = 1013;
constexpr int kManualCheck = 1014;
constexpr int kJogButton = 1015;
constexpr int kOpenInner = 1016;
constexpr int kPushLike = 1017;
constexpr int kStaticText = 1018;

// The size must follow the list: an extra entry fails to compile, but a missing one leaves a
// value-initialized control at the end without an error.
inline constexpr std::array<ui::ControlTemplate, 12> kControls{{
    {ui::IDOK, ui::ControlKind::PushButton, "OK", 10, 10, 50, 14, ui::Style::Default},
    {ui::IDCANCEL, ui::ControlKind::PushButton, "Cancel", 10, 30, 50, 14, ui::Style::None},
    {ui::kNoId, ui::ControlKind::Static, "Number:", 70, 10, 40, 8, ui::Style::None},
    {kDigitsEdit, ui::ControlKind::Edit, "", 70, 20, 60, 12, ui::Style::Digits},
    {kUpperEdit, ui::ControlKind::Edit, "", 70, 36, 60, 12, ui::Style::UpperCase},
    {kPasswordEdit, ui::ControlKind::Edit, "", 70, 52, 60, 12,
     ui::Style::Password | ui::Style::Digits | ui::Style::AutoHScroll},
    {kAutoCheck, ui::ControlKind::CheckBox, "Auto", 140, 10, 50, 10, ui::Style::Auto},
    {kManualCheck, ui::ControlKind::CheckBox, "Manual", 140, 22, 50, 10, ui::Style::None},
    {kJogButton, ui::ControlKind::PushButton, "X+", 140, 40, 27, 17, ui::Style::None},
    {kOpenInner, ui::ControlKind::PushButton, "Inner", 140, 64, 40, 14, ui::Style::None},
    {kPushLike, ui::ControlKind::CheckBox, "Hold", 10, 50, 40, 14,
     ui::Style::Auto | ui::Style::PushLike},
    // Template order puts the frame last: it must not cover the controls inside it.
    {ui::kNoId, ui::ControlKind::GroupBox, "Group", 5, 2, 190, 90, ui::Style::None},
}};
inline constexpr ui::DialogTemplate kTemplate{kTestDialog, "Test", 200, 100, kControls};

// The Digits style does not keep letters out of pasted text: the exchange test pastes "12ab" here
// and relies on the refusal at OK.
inline constexpr std::array<ui::ControlTemplate, 3> kInnerControls{{
    {ui::IDOK, ui::ControlKind::PushButton, "OK", 130, 7, 50, 14, ui::Style::Default},
    {ui::IDCANCEL, ui::ControlKind::PushButton, "Cancel", 130, 24, 50, 14, ui::Style::None},
    {kDigitsEdit, ui::ControlKind::Edit, "", 19, 15, 94, 17,
     ui::Style::Password | ui::Style::Digits | ui::Style::AutoHScroll},
}};
inline constexpr ui::DialogTemplate kInnerTemplate{kInnerDialog, "Password", 187, 59,
                                                   kInnerControls};

// Records the framework's calls; every handler can be replaced by the test.
class TestDialog : public ui::Dialog {
public:
    // Without an argument the dialog gets the twelve-control template; Prompt passes
    // kInnerTemplate instead.
    explicit TestDialog(const ui::DialogTemplate& t = kTemplate) : ui::Dialog(t) {}

    // Holds "init" and "close" in the order they happen; messages, lost captures and abouts are
    // recorded separately, so their order relative to these is not kept.
    std::vector<std::string> calls;
    std::vector<ui::Message> messages;
    std::vector<int> captureLost;
    std::function<void(int)> onTimer;
    std::function<bool(const ui::Message&)> onMessage;
    std::function<void()> onInit;
    bool initResult = true;
    int abouts = 0;

    // The function may run long after this call, so whatever it captures by reference must outlive
    // its use by the dialog.
    void Bind(int id, std::function<void()> f) { BindCommand(id, std::move(f)); }

    // The base runs before onInit, so the hook sees the dialog as the base left it. The base's own
    // result is dropped: the caller gets initResult, which onInit may still change.
    bool OnInitDialog() override
    {
        calls.push_back("init");
        ui::Dialog::OnInitDialog();
        if (onInit)
            onInit();
        return initResult;
    }
    void OnTimer(int id) override
    {
        if (onTimer)
            onTimer(id);
    }
    // The message is stored before the hook runs, so onMessage finds it as messages.back(), and it
    // stays recorded whatever the hook returns. With no hook the result is false.
    bool PreTranslateMessage(const ui::Message& msg) override
    {
        messages.push_back(msg);
        return onMessage ? onMessage(msg) : false;
    }
    void OnCaptureLost(int id) override { captureLost.push_back(id); }
    void OnAbout() override { ++abouts; }
    // Recorded before the base acts, so the entry is already there during whatever the base's
    // close sets off.
    void OnClose() override
    {
        calls.push_back("close");
        ui::Dialog::OnClose();
    }
};

}  // namespace uitest
