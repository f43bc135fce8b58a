// Transactions as the link observer hands them over, for feeding a position::Tracker.
#pragma once

#include <cstdint>
#include <vector>

#include "position/trail.h"

namespace positiontest {

// A transaction as the link observer sees it: the request and the answer, without check
// bytes (the observer is given the frames' bytes; the tracker reads only what precedes them).
struct Frames {
    std::vector<uint8_t> request;
    std::vector<uint8_t> answer;
};

inline void Put16(std::vector<uint8_t>* bytes, uint16_t v)
{
    bytes->push_back(static_cast<uint8_t>(v >> 8));
    bytes->push_back(static_cast<uint8_t>(v & 0xFF));
}

// A read of holding registers (function 3) and its answer with `words`.
inline Frames Read(uint16_t start, const std::vector<uint16_t>& words, uint8_t function = 3)
{
    Frames f;
    f.request = {8, function};
    Put16(&f.request, start);
    Put16(&f.request, static_cast<uint16_t>(words.size()));
    f.answer = {8, function, static_cast<uint8_t>(2 * words.size())};
    for (const uint16_t w : words)
        Put16(&f.answer, w);
    return f;
}

// The four axes as registers 416-423: low word first.
inline std::vector<uint16_t> AxisWords(int32_t x, int32_t y, int32_t z, int32_t u)
{
    std::vector<uint16_t> words;
    for (const int32_t v : {x, y, z, u}) {
        words.push_back(static_cast<uint16_t>(static_cast<uint32_t>(v) & 0xFFFF));
        words.push_back(static_cast<uint16_t>(static_cast<uint32_t>(v) >> 16));
    }
    return words;
}

// Feeds the transaction to the tracker, as a completed one (status 0) unless told otherwise.
inline void Feed(position::Tracker* t, const Frames& f, int64_t nowMs = 0, int status = 0)
{
    t->Observe(f.request.data(), static_cast<uint32_t>(f.request.size()), f.answer.data(),
               static_cast<uint32_t>(f.answer.size()), status, nowMs);
}

}  // namespace positiontest
