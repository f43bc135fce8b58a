// Time left until a deadline, in whole milliseconds for poll-style waits.
#pragma once

#include <chrono>
#include <cstdint>

// Milliseconds left until `deadline`, rounded up, 0 once it has passed. Rounding up keeps a
// wait of that length from ending before the deadline (rounded down, the last fraction of a
// millisecond would read as 0 and end a time-out early).
int RemainingMs(std::chrono::steady_clock::time_point deadline);
// The same in microseconds, for waits that take them (ppoll), rounded up the same way.
uint32_t RemainingUs(std::chrono::steady_clock::time_point deadline);
