/*
 * Both events pair a mutex-guarded flag with a condition variable, so a Set that comes before the
 * Wait is not lost.
 */
#include "platform/event.h"

#include <chrono>

void ManualResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    // Every waiter is woken, since Wait leaves the flag set for the others.
    changed_.notify_all();
}

void ManualResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool ManualResetEvent::IsSet()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return signalled_;
}

bool ManualResetEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is tested before sleeping and after each wake, so spurious wakes are absorbed
    // and a time-out of 0 just polls.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return signalled_; });
}

void AutoResetEvent::Set()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        signalled_ = true;
    }
    changed_.notify_one();
}

void AutoResetEvent::Reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
}

bool AutoResetEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return signalled_; }))
        return false;
    // Cleared under the lock that saw it set, so two waiters cannot take one signal. Several Sets
    // before a Wait count as one.
    signalled_ = false;
    return true;
}
