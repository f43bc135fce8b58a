// The History window from the main window's menu ("History..."): the rows of the machine's
// history file, read while the panel goes on writing it.
#pragma once

#include <string>

#include "ui/dialog.h"
#include "ui/historywindow.h"

constexpr int kMenuHistory = 0x0130;

// What the window shows, from the file at `path`.
class HistoryFileModel : public ui::HistoryModel {
public:
    explicit HistoryFileModel(std::string path) : path_(std::move(path)) {}
    ui::HistoryView Load(const ui::HistoryFilter& filter) override;
    std::string Export(int tab, const ui::HistoryFilter& filter, const std::string& path) override;

private:
    std::string path_;
};

// Opens the window over `owner` for the machine whose history the panel keeps.
void ShowHistory(const ui::Dialog& owner);
