// Values that may be written back come from a clean read: a set read counts only when the
// link saw nothing but its answers from its first request until the line was quiet after its
// last answer (no surplus bytes, no late answer, no failure). Otherwise it is read again once;
// a second read that is not clean either gives ACCESS_NOISY, and the caller writes nothing.
//
// The set read is any callable that reads (and keeps) the values and returns an access
// status, so that a set read in one block or field by field fits alike.
#pragma once

#include "link/access.h"
#include "link/trace.h"

// What the operator is told when a read for a write-back was not clean.
constexpr const char* LINK_NOISY_MESSAGE =
    "The line to the controller is noisy: the values could not be read reliably. "
    "Nothing was written.";

// How long the line is watched after the last answer: until it has settled (LINK_SETTLE_MS
// of quiet; a set read that is followed by writes), or only the frame gap every transaction
// keeps after its answer (a refresh that runs on a timer, which must not hold the screen).
enum class AfterRead { Settle, FrameGap };

template <typename SetRead>
int ReadClean(SetRead&& read, AfterRead after = AfterRead::Settle)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        const LinkCounts before = LinkCounters();
        if (const int status = read(); status != ACCESS_OK)
            return status;
        if (after == AfterRead::Settle) {
            if (const int settled = SettleLine(); settled != ACCESS_OK)
                return settled;
        }
        if (LinkCounters() == before)
            return ACCESS_OK;
        Trace_Note(attempt == 0 ? "the line was not clean while a set was read: read again"
                                : "the line was not clean while a set was read, twice");
    }
    return ACCESS_NOISY;
}
