/*
 * Uses up armed fault counts one response at a time: a response is withheld, has one bit flipped
 * in place, or is given a delay. Arm loads the counts from the options, and Apply checks them in a
 * fixed order, so a withheld response costs no corruption or delay count.
 */
#include "sim/faults.h"

#include <algorithm>

#include "sim/simulator.h"

namespace sim {

void Faults::Arm(const Options& options)
{
    dropCount_ = options.dropResponses;
    corruptCount_ = options.corruptResponses;
    delayCount_ = options.delayResponses;
    delayMs_ = options.delayMs;
    silent_ = options.silent;
    noise_ = options.noise;
    Repeat(options.repeatMs, options.repeatAddress);
    Late(options.lateMs);
}

bool Faults::Apply(std::vector<uint8_t>* bytes, std::optional<std::chrono::milliseconds>* delay)
{
    if (silent_)
        return false;
    if (dropCount_ > 0) {
        --dropCount_;
        return false;
    }
    if (corruptCount_ > 0 && !bytes->empty()) {
        --corruptCount_;
        const auto size = static_cast<int>(bytes->size());
        // A negative index counts back from the end, and the clamp keeps it inside a short
        // response: with 8 bytes, -1 gives 7 and -20 gives 0.
        const int at =
            std::clamp(corruptIndex_ < 0 ? size + corruptIndex_ : corruptIndex_, 0, size - 1);
        (*bytes)[static_cast<size_t>(at)] ^= 0x01;
    }
    // Clears what the caller passed in, so an empty delay means on time; a counted delay takes
    // precedence over the general lateness.
    delay->reset();
    if (delayCount_ > 0) {
        --delayCount_;
        *delay = std::chrono::milliseconds(delayMs_);
    } else if (lateMs_ >= 0) {
        *delay = std::chrono::milliseconds(lateMs_);
    }
    return true;
}

}  // namespace sim
