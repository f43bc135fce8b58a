// The axes of the simulated controller: jogging, straight and arc moves with their ramps,
// homing, soft limits, end-limit and servo-alarm inputs, and the positions in registers
// 130-137. Speeds are in 0.01 mm/s, positions in 0.01 mm.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/image.h"

namespace sim {

constexpr double kHundredths = 100.0;  // positions and lengths are in 0.01 mm

using Point = std::array<double, 4>;

class Motion {
public:
    explicit Motion(Image& image) : image_(image) {}

    void SetLiveInputs(bool on) { liveInputs_ = on; }
    const Point& Positions() const { return pos_; }
    // A move or a homing is under way (a program run waits for it).
    bool Busy() const { return move_.active || homing_; }

    // The speed in 0.01 mm/s of a velocity or acceleration parameter (pulses) of an axis.
    double Speed(uint16_t velocityRegister, int axis) const;
    // False (and the soft-limit warning) when `to` lies beyond an enabled soft limit.
    bool StartMove(const Point& to, double speed, double accel);
    // A straight move at the slowest axis's maximum velocity and acceleration.
    bool StartRapid(const Point& to);
    // Turns the move just started into an arc in the XY plane (see motion.cpp).
    void MakeArc(double radius, bool clockwise);
    void StartHome();
    void Stop();                             // every move, homing and jog ends at once
    void Hold(bool on) { move_.hold = on; }  // a held move ramps down and waits
    void JogReleased(int axis) { teachPending_[axis] = true; }

    // What the inputs did: an end limit in the direction of motion, or a servo alarm while
    // anything moves (`running`: a program run counts). Motion is stopped already.
    enum class Halt { None, EndLimit, ServoAlarm };
    Halt CheckInputs(bool running);

    // With live inputs the HOME inputs follow the axes and input 1 blinks.
    void UpdateLiveInputs(double dt);
    // Advances by dt seconds. Jog coils move the axes only when `jogAllowed`; an axis whose
    // jog has just come to rest after a release gets its position in `taught`.
    using Taught = std::array<std::optional<double>, 4>;
    void Tick(double dt, bool jogAllowed, Taught* taught);
    void PublishPositions();

private:
    struct PathMove {
        bool active = false;
        bool hold = false;
        Point from{};
        Point to{};
        double length = 0, s = 0, v = 0, vmax = 0, vmin = 0, accel = 0, decel = 0;
        // An arc in the XY plane: centre, radius, start angle and signed sweep (radians).
        bool arc = false;
        double cx = 0, cy = 0, radius = 0, startAngle = 0, sweep = 0;
    };

    bool SoftLimitExceeded(const Point& to) const;
    void TickJog(double dt, bool allowed, Taught* taught);
    void TickPath(double dt);

    Image& image_;
    Point pos_{};
    Point jogVelocity_{};
    std::array<bool, 4> teachPending_{};
    PathMove move_;
    std::vector<Point> homeQueue_;  // remaining legs of a homing
    bool homing_ = false;
    bool liveInputs_ = false;
    double inputClock_ = 0;
};

}  // namespace sim
