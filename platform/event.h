// Events for handing a signal from one thread to another, on the standard library.
//
// A manual-reset event stays signalled until it is reset; an auto-reset event lets exactly
// one wait through and then falls back to non-signalled. Both are created non-signalled
// unless asked otherwise.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

class ManualResetEvent {
public:
    explicit ManualResetEvent(bool signalled = false) : signalled_(signalled) {}
    ManualResetEvent(const ManualResetEvent&) = delete;
    ManualResetEvent& operator=(const ManualResetEvent&) = delete;

    void Set();
    void Reset();
    bool IsSet();
    // True when the event is (or becomes) signalled within timeoutMs.
    bool Wait(uint32_t timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_;
};

class AutoResetEvent {
public:
    explicit AutoResetEvent(bool signalled = false) : signalled_(signalled) {}
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void Set();
    void Reset();
    // True when a signal was taken within timeoutMs; the signal is consumed.
    bool Wait(uint32_t timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_;
};
