/*
 * Moves four axes in time steps, with jogging, straight and arc moves and homing all working on
 * the one position in pos_. A caller sets up a move with StartMove or StartRapid, may bend it with
 * MakeArc before the first Tick, and then calls Tick until Busy is false. StartHome only queues
 * legs, which TickPath starts one after another. CheckInputs ends motion through Stop when an
 * input demands it. Positions reach the registers only through PublishPositions.
 */
#include "sim/motion.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// Also the floor for accelerations, so the division by decel in TickPath never meets a zero.
constexpr double kMinimumSpeed = 1.0;  // 0.01 mm/s, so that every move ends

}  // namespace

// Velocities and accelerations take two registers per axis, pulses per mm only one. With a value
// of 20000 and 200 pulses per mm the result is 20000 * 100 / 200 = 10000, which is 100 mm/s.
double Motion::Speed(uint16_t velocityRegister, int axis) const
{
    // A register holding 0 counts as 1, which keeps the division below finite.
    double pulsesPerMm = std::max<uint16_t>(1, image_.regs[REG_PARAM_PULSES_PER_MM + axis]);
    double value = image_.Reg32(static_cast<uint16_t>(velocityRegister + 2 * axis));
    return std::max(kMinimumSpeed, value * kHundredths / pulsesPerMm);
}

bool Motion::SoftLimitExceeded(const Point& to) const
{
    for (int a = 0; a < AXIS_COUNT; ++a) {
        if (!image_.coils[COIL_PARAM_SOFT_LIMIT_ENABLE + a])
            continue;
        // A position exactly on a limit still passes.
        if (to[a] > image_.Reg32(REG_PARAM_SOFT_LIMIT_PLUS(a)) ||
            to[a] < image_.Reg32(REG_PARAM_SOFT_LIMIT_MINUS(a)))
            return true;
    }
    return false;
}

bool Motion::StartMove(const Point& to, double speed, double accel)
{
    // Checked before move_ is replaced, so a refused target leaves the current move and position
    // as they were.
    if (SoftLimitExceeded(to)) {
        image_.Latch(COIL_WARN_SOFT_LIMIT);
        return false;
    }
    move_ = PathMove{};
    move_.from = pos_;
    move_.to = to;
    double sum = 0;
    for (int a = 0; a < AXIS_COUNT; ++a)
        sum += (to[a] - pos_[a]) * (to[a] - pos_[a]);
    move_.length = std::sqrt(sum);
    move_.vmax = std::max(kMinimumSpeed, speed);
    // The starting speed is taken from the X axis whichever axes move, and capped so that vmin
    // never exceeds vmax.
    move_.vmin = std::min(move_.vmax, Speed(REG_PARAM_INITIAL_VELOCITY, AXIS_X));
    move_.v = move_.vmin;
    move_.accel = std::max(kMinimumSpeed, accel);
    move_.decel = move_.accel;
    // A move without length is finished at once; TickPath divides by the length and must not see a
    // zero there.
    move_.active = move_.length > 0.0;
    if (!move_.active)
        pos_ = to;
    return true;
}

// Turns the straight move just started into an arc of the given radius to the same end
// point (a negative radius takes the long way round, as usual for R words). An end point
// farther away than the diameter stays a straight move.
void Motion::MakeArc(double radius, bool clockwise)
{
    // Example: from (0,0) to (100,100), radius 100, clockwise. The chord is 141.4 and h is 70.7,
    // so the centre lands on (100,0). The angle runs from pi to pi/2, the sweep is -pi/2 and the
    // length becomes 157.1. With radius -100 the centre is (0,100) and the sweep -3pi/2.
    PathMove& m = move_;
    double dx = m.to[AXIS_X] - m.from[AXIS_X];
    double dy = m.to[AXIS_Y] - m.from[AXIS_Y];
    double chord = std::hypot(dx, dy);
    double r = std::fabs(radius);
    if (!m.active || chord == 0 || chord > 2 * r)
        return;
    // Distance from the middle of the chord to the centre. The max catches a tiny negative from
    // rounding when the chord equals the diameter.
    double h = std::sqrt(std::max(0.0, r * r - chord * chord / 4));
    // Centre to the right of the chord for a clockwise short arc, to the left otherwise.
    double side = (clockwise == (radius > 0)) ? -1.0 : 1.0;
    double mx = m.from[AXIS_X] + dx / 2, my = m.from[AXIS_Y] + dy / 2;
    m.cx = mx - side * h * dy / chord;
    m.cy = my + side * h * dx / chord;
    m.radius = r;
    m.startAngle = std::atan2(m.from[AXIS_Y] - m.cy, m.from[AXIS_X] - m.cx);
    double endAngle = std::atan2(m.to[AXIS_Y] - m.cy, m.to[AXIS_X] - m.cx);
    double sweep = endAngle - m.startAngle;
    const double kTwoPi = 2 * std::acos(-1.0);
    // The difference of two atan2 angles may point the wrong way round; one full turn gives it the
    // sign of the wanted direction.
    if (clockwise && sweep > 0)
        sweep -= kTwoPi;
    if (!clockwise && sweep < 0)
        sweep += kTwoPi;
    m.sweep = sweep;
    m.arc = true;
    double dz = m.to[AXIS_Z] - m.from[AXIS_Z], du = m.to[AXIS_U] - m.from[AXIS_U];
    // Z and U advance by the same fraction as the angle, so the ramp has to run along the combined
    // path.
    m.length = std::sqrt(sweep * sweep * r * r + dz * dz + du * du);
}

// With live inputs the HOME inputs are on while their axis stands at machine zero, and
// general input 1 blinks once a second, so the I/O screen has something to show.
void Motion::UpdateLiveInputs(double dt)
{
    if (!liveInputs_)
        return;
    inputClock_ += dt;
    // Less than 0.5 from zero is the same range that PublishPositions rounds to 0.
    for (int a = 0; a < AXIS_COUNT; ++a)
        image_.coils[COIL_HOME_INPUTS + a] = std::fabs(pos_[a]) < 0.5 ? 1 : 0;
    image_.coils[COIL_INPUT(1)] = static_cast<int64_t>(inputClock_) % 2 == 0 ? 1 : 0;
}

// Sets no axis in motion itself: TickPath takes the first leg once no move is active. Axes without
// homing enabled keep their present position as the target.
void Motion::StartHome()
{
    image_.latched.fill(0);
    homeQueue_.clear();
    Point zero = pos_;
    for (int a = 0; a < AXIS_COUNT; ++a)
        if (image_.coils[COIL_PARAM_HOMING_ENABLE + a])
            zero[a] = 0;
    homeQueue_.push_back(zero);
    // The second leg covers every axis, including those the first one left in place.
    if (image_.coils[COIL_PARAM_ZERO_AFTER_HOMING]) {
        Point work{};
        for (int a = 0; a < AXIS_COUNT; ++a)
            work[a] = image_.Reg32(static_cast<uint16_t>(REG_PARAM_WORKPIECE_ZERO + 2 * a));
        homeQueue_.push_back(work);
    }
    homing_ = true;
}

// Leaves pos_ and teachPending_ alone, so a jog released before the stop can still be taught by a
// later TickJog.
void Motion::Stop()
{
    move_ = PathMove{};
    homeQueue_.clear();
    homing_ = false;
    jogVelocity_.fill(0);
}

Motion::Halt Motion::CheckInputs(bool running)
{
    // End limits stop every motion towards them; servo alarms stop everything.
    bool alarm = false;
    for (int a = 0; a < AXIS_COUNT; ++a)
        alarm = alarm || image_.coils[COIL_ALARM_INPUTS + a];
    bool limitHit = false;
    for (int a = 0; a < AXIS_COUNT; ++a) {
        double direction = 0;
        // A held move has no direction here, so a limit input does not end it.
        if (move_.active && !move_.hold)
            direction = move_.to[a] - move_.from[a];
        if (jogVelocity_[a] != 0)
            direction = jogVelocity_[a];
        if ((direction > 0 && image_.coils[COIL_PLUS_LIMIT_INPUTS + a]) ||
            (direction < 0 && image_.coils[COIL_MINUS_LIMIT_INPUTS + a]))
            limitHit = true;
    }
    // Jogging alone is not counted, because TickJog zeroes the speed of an axis with an alarm
    // itself. An alarm is reported ahead of an end limit.
    if (alarm && (move_.active || running || homing_)) {
        Stop();
        return Halt::ServoAlarm;
    }
    if (limitHit) {
        Stop();
        return Halt::EndLimit;
    }
    return Halt::None;
}

void Motion::TickJog(double dt, bool allowed, Taught* taught)
{
    for (int a = 0; a < AXIS_COUNT; ++a) {
        // The teaching speed is a percentage: 10 with a maximum of 10000 gives 1000, or 10 mm/s.
        double jogSpeed =
            Speed(REG_PARAM_MAX_VELOCITY, a) * image_.regs[REG_PARAM_TEACHING_LOW_SPEED] / 100.0;
        jogSpeed = std::max(jogSpeed, kMinimumSpeed);
        double accel = Speed(REG_PARAM_ACCELERATION, a);
        double want = 0;
        if (allowed && image_.coils[COIL_JOG_PLUS(a)] && !image_.coils[COIL_PLUS_LIMIT_INPUTS + a])
            want += jogSpeed;
        if (allowed && image_.coils[COIL_JOG_MINUS(a)] &&
            !image_.coils[COIL_MINUS_LIMIT_INPUTS + a])
            want -= jogSpeed;
        double& v = jogVelocity_[a];
        // An active end limit stops the axis at once in its direction, a servo alarm at all.
        if ((v > 0 && image_.coils[COIL_PLUS_LIMIT_INPUTS + a]) ||
            (v < 0 && image_.coils[COIL_MINUS_LIMIT_INPUTS + a]))
            v = 0;
        if (image_.coils[COIL_ALARM_INPUTS + a])
            v = want = 0;
        // Teaching waits until the ramp has run out, so the position taught is the one where the
        // axis rests, not where the button was released.
        if (want == 0 && v == 0) {
            if (teachPending_[a])
                (*taught)[a] = pos_[a];
            teachPending_[a] = false;
            continue;
        }
        // The min and max stop the ramp exactly at the wanted speed. At 50000 per second squared
        // and dt 0.01 each tick adds 500, so 1000 is reached in two ticks.
        if (v < want)
            v = std::min(want, v + accel * dt);
        else if (v > want)
            v = std::max(want, v - accel * dt);
        double next = pos_[a] + v * dt;
        if (image_.coils[COIL_PARAM_SOFT_LIMIT_ENABLE + a]) {
            double plus = image_.Reg32(REG_PARAM_SOFT_LIMIT_PLUS(a));
            double minus = image_.Reg32(REG_PARAM_SOFT_LIMIT_MINUS(a));
            if (next > plus || next < minus) {
                next = std::clamp(next, minus, plus);
                v = 0;
                image_.Latch(COIL_WARN_SOFT_LIMIT);
            }
        }
        pos_[a] = next;
    }
}

void Motion::TickPath(double dt)
{
    // A tick that starts a leg does not move it yet. A refused or zero-length leg leaves move_
    // inactive, and the next tick goes on to the following leg or ends the homing.
    if (!move_.active) {
        if (homing_ && !homeQueue_.empty()) {
            Point to = homeQueue_.front();
            homeQueue_.erase(homeQueue_.begin());
            double speed = 1e12, accel = 1e12;
            for (int a = 0; a < AXIS_COUNT; ++a) {
                speed = std::min(speed, Speed(REG_PARAM_HOMING_VELOCITY, a));
                accel = std::min(accel, Speed(REG_PARAM_ACCELERATION, a));
            }
            StartMove(to, speed, accel);
        } else if (homing_) {
            homing_ = false;
        }
        return;
    }
    PathMove& m = move_;
    double remaining = m.length - m.s;
    // Braking distance v * v / (2 * decel): at 10000 with decel 50000 it is 1000, so the ramp down
    // begins 10 mm before the end.
    double stopping = m.v * m.v / (2.0 * m.decel);
    if (m.hold) {
        m.v = std::max(0.0, m.v - m.decel * dt);
    } else if (remaining <= stopping) {
        // Never slower than vmin, which is above zero, so rounding in the ramp cannot strand the
        // move short of its end.
        m.v = std::max(m.vmin, m.v - m.decel * dt);
    } else {
        m.v = std::min(m.vmax, std::max(m.vmin, m.v) + m.accel * dt);
    }
    m.s = std::min(m.length, m.s + m.v * dt);
    double f = m.s / m.length;
    for (int a = 0; a < AXIS_COUNT; ++a)
        pos_[a] = m.from[a] + (m.to[a] - m.from[a]) * f;
    if (m.arc) {
        double angle = m.startAngle + m.sweep * f;
        pos_[AXIS_X] = m.cx + m.radius * std::cos(angle);
        pos_[AXIS_Y] = m.cy + m.radius * std::sin(angle);
    }
    // Landing on the exact target removes the rounding left by the interpolation.
    if (m.s >= m.length) {
        pos_ = m.to;
        m.active = false;
    }
}

void Motion::PublishPositions()
{
    for (int a = 0; a < AXIS_COUNT; ++a)
        image_.SetReg32(REG_AXIS_POSITION(a), static_cast<int32_t>(std::lround(pos_[a])));
}

// Every axis counts towards the minimum, even one that does not travel in this move.
bool Motion::StartRapid(const Point& to)
{
    double speed = 1e12, accel = 1e12;
    for (int a = 0; a < AXIS_COUNT; ++a) {
        speed = std::min(speed, Speed(REG_PARAM_MAX_VELOCITY, a));
        accel = std::min(accel, Speed(REG_PARAM_ACCELERATION, a));
    }
    return StartMove(to, speed, accel);
}

void Motion::Tick(double dt, bool jogAllowed, Taught* taught)
{
    // The path goes second and computes pos_ from its own start point, so an active move overrides
    // whatever a jog did in the same tick.
    TickJog(dt, jogAllowed, taught);
    TickPath(dt);
}

}  // namespace sim
