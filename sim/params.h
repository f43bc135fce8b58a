// The parameter sets: defaults, the velocity defaults a restore brings back, the user and
// factory sets a save command commits (the committed sets are what the state file keeps
// and what a restart shows), and the factory set on the USB disk. Passwords are parameters
// too (registers 148-151 and 236-237).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/image.h"

namespace sim {

struct Options;

class ParameterSets {
public:
    explicit ParameterSets(Image& image) : image_(image) {}

    // Defaults, then the state file (`options.statePath`, if given), then the password
    // options. False with "state file ...: bad line N" for a line that is no committed item.
    bool Init(const Options& options, std::string* error);
    // Pulses per mm, velocities and accelerations back to their default parameters.
    void RestoreVelocityDefaults();
    // Commits the image's user set, factory set or both, and saves the state file.
    void Commit(bool userSet, bool factorySet);
    bool SaveFactoryToUsb(const std::string& usbDir) const;  // passwords stay behind
    bool LoadFactoryFromUsb(const std::string& usbDir);      // passwords are not taken

private:
    void SetDefaults();
    bool LoadState(std::string* error);
    bool SaveState() const;

    Image& image_;
    std::string statePath_;
    std::array<uint16_t, kRegisterSpace> committedRegs_{};
    std::array<uint8_t, kCoilSpace> committedCoils_{};
};

}  // namespace sim
