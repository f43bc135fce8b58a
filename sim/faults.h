// Fault injection: what happens to the simulator's responses on their way out. Responses
// can be left unsent (silent, or the next N dropped), have one byte flipped, go out late,
// go out twice, and be followed by noise. Guarded by the simulator's lock.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

struct Options;

// Noise between frames: bytes that are no slave address, a little after a response.
constexpr std::array<uint8_t, 4> kNoise = {0x55, 0xAA, 0x00, 0xFF};
constexpr auto kNoiseGap = std::chrono::milliseconds(2);

class Faults {
public:
    void Arm(const Options& options);  // the faults armed at start

    void Drop(int count) { dropCount_ = count < 0 ? 0 : count; }
    // One byte of the next response flipped: `index` from the start, or negative from the end.
    void CorruptNext(int index)
    {
        corruptCount_ = 1;
        corruptIndex_ = index;
    }
    void Delay(int count, int ms)
    {
        delayCount_ = count < 0 ? 0 : count;
        delayMs_ = ms < 0 ? 0 : ms;
    }
    void SetSilent(bool silent) { silent_ = silent; }
    // Reads of more than `items` coils or registers are refused: with exception 2, or with no
    // answer at all when `unanswered` (as an older firmware might). 0: no limit.
    void LimitReads(int items, bool unanswered)
    {
        readLimit_ = items < 0 ? 0 : items;
        readLimitUnanswered_ = unanswered;
    }
    bool RefusesRead(uint32_t quantity) const
    {
        return readLimit_ > 0 && quantity > static_cast<uint32_t>(readLimit_);
    }
    bool LeavesRefusedReadUnanswered() const { return readLimitUnanswered_; }
    bool Noise() const { return noise_; }
    // Responses go out again `ms` after their end: all, or only the answers to requests for
    // `address` (negative: all).
    void Repeat(int ms, int address = -1)
    {
        repeatMs_ = ms < 0 ? -1 : ms;
        repeatAddress_ = address;
    }
    // The gap after which the answer to a request for `address` (negative: a request without
    // one) goes out again, if it does.
    std::optional<std::chrono::milliseconds> RepeatGap(int address) const
    {
        if (repeatMs_ < 0 || (repeatAddress_ >= 0 && address != repeatAddress_))
            return std::nullopt;
        return std::chrono::milliseconds(repeatMs_);
    }
    // Every response goes out `ms` late (negative: on time).
    void Late(int ms) { lateMs_ = ms < 0 ? -1 : ms; }

    // Applies the faults to one response: false when it is not to be sent at all; else the
    // bytes are as they go out, and `delay` holds a delay when it is to go out late.
    bool Apply(std::vector<uint8_t>* bytes, std::optional<std::chrono::milliseconds>* delay);

private:
    int dropCount_ = 0;
    int corruptCount_ = 0;
    int corruptIndex_ = -1;
    int delayCount_ = 0;
    int delayMs_ = 0;
    bool silent_ = false;
    bool noise_ = false;
    int repeatMs_ = -1;
    int repeatAddress_ = -1;
    int lateMs_ = -1;
    int readLimit_ = 0;
    bool readLimitUnanswered_ = false;
};

}  // namespace sim
