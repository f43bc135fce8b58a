/*
 * Shows every link transaction to the tracker through an observer, and makes its own axis read
 * from Tick when no one else supplies positions. The words of that read reach the tracker through
 * the same observer, so Tick only brackets the poll and never handles them.
 */
#include "position/feed.h"

#include <chrono>

#include "link/access.h"

namespace position {

namespace {

void Observe(void* context, const uint8_t* request, uint32_t requestLength, const uint8_t* answer,
             uint32_t answerLength, int status)
{
    static_cast<Tracker*>(context)->Observe(request, requestLength, answer, answerLength, status,
                                            Feed::NowMs());
}

}  // namespace

Feed::Feed(Tracker* tracker) : tracker_(tracker)
{
    // Remembered so that the destructor removes only an observer that was really added.
    observing_ = AddLinkObserver(Observe, tracker_);
}

Feed::~Feed()
{
    if (observing_)
        RemoveLinkObserver(Observe, tracker_);
}

int64_t Feed::NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Feed::Tick(bool wanted)
{
    const int64_t now = NowMs();
    if (!wanted || !g_connected || tracker_->ScreenReadsAxes() ||
        tracker_->OthersReadWithin(now, kOthersReadMs))
        return false;
    const int64_t period = tracker_->ScreenOpen() ? kOwnReadBesideScreenMs : kOwnReadPeriodMs;
    if (ownReadDone_ && now - lastOwnReadMs_ < period)
        return false;
    // Marked before the poll, so a read that fails waits out the period too.
    ownReadDone_ = true;
    lastOwnReadMs_ = now;
    tracker_->BeginOwnRead();
    PollAxisPositions();  // a failure clears the link; the main window's poll shows it
    tracker_->EndOwnRead();
    return true;
}

}  // namespace position
