// The History window from the main window's menu ("History..."): the rows of the machine's
// history file, read while the panel goes on writing it.
#pragma once

#include <memory>
#include <string>

#include "history/store.h"
#include "ui/dialog.h"
#include "ui/historywindow.h"

constexpr int kMenuHistory = 0x0130;

// What the window shows, from the file at `path`: the rows as they were when loaded, read a
// page at a time as the window shows them.
class HistoryFileModel : public ui::HistoryModel {
public:
    explicit HistoryFileModel(std::string path) : path_(std::move(path)) {}
    ui::HistoryView Load(const ui::HistoryFilter& filter) override;
    std::string Export(int tab, const std::string& path) override;

    struct Daily;  // the summary per day, read once

private:
    std::string path_;
    std::shared_ptr<history::Store> store_;  // read by the rows the window holds
    bool loaded_ = false;
    history::Filter shown_[ui::kHistoryDaily];  // the last Load's, held to the rows it saw
    std::shared_ptr<Daily> daily_;
};

// Opens the window over `owner` for the machine whose history the panel keeps.
void ShowHistory(const ui::Dialog& owner);
