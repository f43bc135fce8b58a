// Feeds a Tracker from the link: every transaction the panel makes is shown to it (the link
// observer), and while the position window is open and no screen reads the axes, the feed
// reads registers 416-423 itself, never more often than every kOwnReadPeriodMs.
#pragma once

#include <cstdint>

#include "position/trail.h"

namespace position {

constexpr int kOwnReadPeriodMs = 200;  // at most 5 reads a second of its own
// Beside a screen that does not read the axes itself, once a second: the screen's own
// commands then seldom wait behind a read of the window's on the line.
constexpr int kOwnReadBesideScreenMs = 1000;
// Someone else read the axes this recently: an open screen polls them (Auto Process every
// 600 ms, Manual Process faster), so the feed reads nothing itself.
constexpr int64_t kOthersReadMs = 2000;

class Feed {
public:
    explicit Feed(Tracker* tracker);  // observes the link from now on
    ~Feed();
    Feed(const Feed&) = delete;
    Feed& operator=(const Feed&) = delete;

    // Called by a timer: reads the axes once when `wanted` (the window shows), the link is
    // up, no screen that polls them is open, no one else has read them lately and the last
    // own read is kOwnReadPeriodMs ago (kOwnReadBesideScreenMs while a screen is open).
    // True when it read.
    bool Tick(bool wanted);

    static int64_t NowMs();  // the steady clock the feed goes by

private:
    Tracker* tracker_;
    bool observing_ = false;
    bool ownReadDone_ = false;
    int64_t lastOwnReadMs_ = 0;
};

}  // namespace position
