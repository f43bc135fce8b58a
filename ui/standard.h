// Qt's standard dialogs for the application, modal over a running dialog: the file dialog
// (Qt's own, the same on every desktop), a line of text, a question with details, and a
// progress window with a Cancel button for work that runs on the interface thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/dialog.h"

namespace ui {

// A folder, or a file to open; empty when the operator cancels.
std::string ChooseFolder(const Dialog& owner, const std::string& title, const std::string& start);
std::string ChooseFileToOpen(const Dialog& owner, const std::string& title,
                             const std::string& start, const std::string& filter);

// One of `items` (a list to pick from, the first selected); false when cancelled.
bool ChooseItem(const Dialog& owner, const std::string& title, const std::string& label,
                const std::vector<std::string>& items, std::size_t* chosen);

// A line of text, starting from *text; false when cancelled.
bool AskText(const Dialog& owner, const std::string& title, const std::string& label,
             std::string* text);

// A question with Yes and No (No is the default), the details behind a button; true for Yes.
bool AskYesNo(const Dialog& owner, const std::string& text, const std::string& details);

// A modal progress window while the caller works. Update shows the step and lets the
// window take the operator's input (the Cancel button); it answers false once cancelled.
class ProgressWindow {
public:
    ProgressWindow(const Dialog& owner, const std::string& title);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    bool Update(int done, int total, const std::string& text);
    bool Cancelled() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ui
