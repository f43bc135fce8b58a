// The Qt side of a Dialog: its window, its controls and its timers. Private to ui/.
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ui/dialog.h"

class QEventLoop;

namespace ui {

// Base units of the dialog font: pixels per 4 horizontal and 8 vertical dialog units.
struct BaseUnits {
    int x;
    int y;
};

class DialogWindow : public QDialog {
public:
    DialogWindow(Dialog& owner, const DialogTemplate& tmpl);
    ~DialogWindow() override;

    Dialog& Owner() const { return owner_; }
    BaseUnits Units() const { return units_; }
    int MapX(int x) const;  // dialog units to pixels, rounded as the original platform does
    int MapY(int y) const;

    QWidget* Control(int id) const;
    // The control's id, or kNotAControl when the widget is no control of this window.
    int ControlId(const QObject* widget) const;
    static constexpr int kNotAControl = -2;
    const std::vector<QWidget*>& Controls() const { return order_; }
    ControlKind KindOf(const QWidget* w) const;

    void SetText(int id, const std::string& text);
    std::string Text(int id) const;

    void FocusFirstControl();
    // Focuses a control; an edit's text is selected as tabbing into it does.
    void Focus(QWidget* w);
    void SetAboutText(const std::string& text);  // empty: no About entry
    void AddMenuEntry(int command, const std::string& text);

    void StartTimer(int timerId, int periodMs);
    void StopTimer(int timerId);
    void StopAllTimers();
    // A due tick of the timer: Gone (stopped, restarted, or no longer due), Busy (its
    // handler is under way) or Ready; DeliverTimer hands a ready tick to the owner.
    enum class TickState { Gone, Busy, Ready };
    TickState Tick(int timerId) const;
    void DeliverTimer(int timerId);

    // Ends the run of the owner: hides the window, leaves its loop.
    void Finish(QEventLoop* loop);
    bool Finishing() const { return finishing_; }
    // Calls `announce` once, from the event loop, when the window has become active (or
    // after a short while when it does not).
    void AnnounceWhenActive(std::function<void()> announce);
    void AnnounceIfPending();  // the run is on top again

    // The owner is going away: no more calls into it.
    void Orphan() { orphaned_ = true; }
    bool Orphaned() const { return orphaned_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

public:
    void accept() override;
    void reject() override;
    void done(int r) override;

private:
    struct TimerState {
        int qtId = 0;
        int periodMs = 0;
        bool inFlight = false;
        bool due = false;
    };
    void Build(const DialogTemplate& tmpl);
    QWidget* MakeControl(const ControlTemplate& c);
    QSize FittedSize(QSize client) const;

public:
    // The dialog's default button, the one Enter runs when the focus is on no push button
    // (kNotAControl when there is none).
    int DefaultButtonId() const { return defaultId_; }

private:
    Dialog& owner_;
    QWidget* host_ = this;  // the controls' parent: the window, or a scroll area's contents
    BaseUnits units_{};
    std::map<int, QWidget*> byId_;
    std::vector<QWidget*> order_;
    std::map<const QObject*, int> ids_;
    std::map<const QWidget*, ControlKind> kinds_;
    std::map<int, std::string> staticTexts_;
    std::map<int, TimerState> timers_;
    std::string aboutText_;
    std::vector<std::pair<int, std::string>> menuEntries_;  // command, text
    bool finishing_ = false;
    bool orphaned_ = false;
    int defaultId_ = kNotAControl;
    std::function<void()> announce_;
    void Announce();
};

// Base units of a font, from the average width of the 52 letters and the font height.
BaseUnits ComputeBaseUnits(const QFont& font);
// The dialog font: Verdana 8 where installed, else DejaVu Sans 8.
QFont DialogFont();

}  // namespace ui
