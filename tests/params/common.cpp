/*
 * Fills the simulated controller with known parameter values and derives, from lists of expected
 * reads, the writes that would send the same items back. The read lists serve both as expected
 * traffic and as input to WritesOf, so an edit to one changes both expectations. Values travel as
 * Contents, two functions from address to value: FillController stores them in the controller and
 * Snapshot takes them from it. ParamsTest opens the link before a test and closes it afterwards;
 * the Enter helpers then clear the recorded traffic, so that a test sees only what follows.
 */
#include "tests/params/common.h"

#include <memory>
#include <set>
#include <sstream>

#include "link/access.h"
#include "link/registermap.h"
#include "params/parameterimage.h"

namespace paramtest {

// clang-format off
const std::vector<std::string> kUserReads = {
    "R reg 68 x2", "R reg 74 x2", "R reg 70 x2", "R reg 72 x2", "R reg 244 x2", "R reg 242 x2",
    "R coil 251 x1", "R coil 252 x1", "R coil 253 x1", "R coil 254 x1", "R coil 255 x1",
    // X, Y, Z, U: zero, soft-limit enable, soft limits, pulses, velocities, kept coil
    "R reg 78 x2", "R coil 174 x1", "R reg 86 x2", "R reg 88 x2", "R reg 0 x1", "R reg 28 x2",
    "R reg 36 x2", "R reg 12 x2", "R reg 20 x2", "R reg 44 x2", "R coil 242 x1",
    "R reg 80 x2", "R coil 175 x1", "R reg 90 x2", "R reg 92 x2", "R reg 1 x1", "R reg 30 x2",
    "R reg 38 x2", "R reg 14 x2", "R reg 22 x2", "R reg 46 x2", "R coil 243 x1",
    "R reg 82 x2", "R coil 176 x1", "R reg 94 x2", "R reg 96 x2", "R reg 2 x1", "R reg 32 x2",
    "R reg 40 x2", "R reg 16 x2", "R reg 24 x2", "R reg 48 x2", "R coil 244 x1",
    "R reg 84 x2", "R coil 177 x1", "R reg 98 x2", "R reg 100 x2", "R reg 3 x1", "R reg 34 x2",
    "R reg 42 x2", "R reg 18 x2", "R reg 26 x2", "R reg 50 x2", "R coil 245 x1",
    "R reg 115 x1", "R reg 116 x1", "R reg 117 x1", "R reg 118 x1", "R reg 119 x1",
    "R reg 120 x1", "R reg 208 x1", "R reg 209 x1", "R reg 210 x1", "R reg 211 x2",
    "R coil 220 x1", "R coil 221 x1", "R coil 222 x1",
    "R reg 121 x2", "R reg 123 x2", "R reg 125 x2", "R reg 127 x2",
    "R reg 129 x1", "R reg 233 x1", "R reg 234 x2", "R reg 130 x1", "R reg 150 x2",
    "R reg 236 x2",
};

// Taken from kUserReads in the same order: the four common reads and six for each axis, 28 in all,
// without the zeros, soft limits and coils.
const std::vector<std::string> kVelocityReads = {
    "R reg 68 x2", "R reg 74 x2", "R reg 70 x2", "R reg 72 x2",
    "R reg 0 x1", "R reg 28 x2", "R reg 36 x2", "R reg 12 x2", "R reg 20 x2", "R reg 44 x2",
    "R reg 1 x1", "R reg 30 x2", "R reg 38 x2", "R reg 14 x2", "R reg 22 x2", "R reg 46 x2",
    "R reg 2 x1", "R reg 32 x2", "R reg 40 x2", "R reg 16 x2", "R reg 24 x2", "R reg 48 x2",
    "R reg 3 x1", "R reg 34 x2", "R reg 42 x2", "R reg 18 x2", "R reg 26 x2", "R reg 50 x2",
};

// Registers 234, 150 and 236 and coils 242 to 245 are in kUserReads too, so a change to one of
// these items touches both lists.
const std::vector<std::string> kFactoryReads = {
    "R reg 76 x2", "R reg 246 x1", "R reg 247 x1", "R coil 224 x1", "R coil 225 x1",
    "R coil 227 x1", "R coil 228 x1", "R coil 229 x1", "R reg 213 x2", "R reg 215 x2",
    // X, Y, Z, U: velocity range, S-profile, kept, home direction, home mode, input
    // enables and levels, kept coils, pulse mode, kept byte, kept coil
    "R reg 60 x2", "R coil 170 x1", "R reg 52 x2", "R coil 178 x1", "R reg 102 x1",
    "R coil 184 x1", "R coil 188 x1", "R coil 192 x1", "R coil 196 x1", "R coil 200 x1",
    "R coil 204 x1", "R coil 208 x1", "R coil 212 x1", "R reg 107 x1", "R reg 111 x1",
    "R coil 242 x1",
    "R reg 62 x2", "R coil 171 x1", "R reg 54 x2", "R coil 179 x1", "R reg 103 x1",
    "R coil 185 x1", "R coil 189 x1", "R coil 193 x1", "R coil 197 x1", "R coil 201 x1",
    "R coil 205 x1", "R coil 209 x1", "R coil 213 x1", "R reg 108 x1", "R reg 112 x1",
    "R coil 243 x1",
    "R reg 64 x2", "R coil 172 x1", "R reg 56 x2", "R coil 180 x1", "R reg 104 x1",
    "R coil 186 x1", "R coil 190 x1", "R coil 194 x1", "R coil 198 x1", "R coil 202 x1",
    "R coil 206 x1", "R coil 210 x1", "R coil 214 x1", "R reg 109 x1", "R reg 113 x1",
    "R coil 244 x1",
    "R reg 66 x2", "R coil 173 x1", "R reg 58 x2", "R coil 181 x1", "R reg 105 x1",
    "R coil 187 x1", "R coil 191 x1", "R coil 195 x1", "R coil 199 x1", "R coil 203 x1",
    "R coil 207 x1", "R coil 211 x1", "R coil 215 x1", "R reg 110 x1", "R reg 114 x1",
    "R coil 245 x1",
    "R reg 200 x2", "R reg 202 x2", "R reg 204 x2",
    // X, Y, Z, U: default pulses, acceleration, maximum, initial and homing velocity
    "R reg 164 x1", "R reg 192 x2", "R reg 168 x2", "R reg 176 x2", "R reg 184 x2",
    "R reg 165 x1", "R reg 194 x2", "R reg 170 x2", "R reg 178 x2", "R reg 186 x2",
    "R reg 166 x1", "R reg 196 x2", "R reg 172 x2", "R reg 180 x2", "R reg 188 x2",
    "R reg 167 x1", "R reg 198 x2", "R reg 174 x2", "R reg 182 x2", "R reg 190 x2",
    "R coil 216 x1", "R coil 217 x1", "R coil 218 x1", "R coil 219 x1",
    "R coil 234 x1", "R coil 235 x1", "R coil 236 x1", "R coil 237 x1", "R coil 250 x1",
    "R coil 238 x1", "R coil 246 x1", "R coil 239 x1", "R coil 247 x1",
    "R coil 240 x1", "R coil 248 x1", "R coil 241 x1", "R coil 249 x1",
    "R reg 234 x2", "R reg 148 x2", "R reg 150 x2", "R reg 236 x2",
};
// clang-format on

namespace {

constexpr uint16_t kParamRegisters = 256;
constexpr uint16_t kFirstParamCoil = 170;
constexpr uint16_t kLastParamCoil = 255;
// Registers of which the panel keeps the low byte only: pulse modes, the carried bytes and
// the two filter settings.
const std::set<uint16_t> kByteRegisters = {107, 108, 109, 110, 111, 112, 113, 114, 246, 247};

}  // namespace

// A high byte everywhere, so that 8-bit fields show they drop it; distinct low bytes.
uint16_t FilledRegister(uint16_t address)
{
    // Below 256 the low byte is the address itself: register 107 holds 16747, and a field that
    // keeps only the low byte gives 107.
    return static_cast<uint16_t>(0x4100 + address);
}
bool FilledCoil(uint16_t address)
{
    return address % 3 != 1;
}

Contents FilledContents()
{
    return {FilledRegister, FilledCoil};
}

namespace {

// Turns one read line into the write of the same item. With the fill values "R reg 60 x2" gives "W
// reg 60 = 16700 16701", "R coil 170 x1" gives "W coil 170 = 1" and "R reg 107 x1" gives "W reg
// 107 = 107". The line must have this form, as the parse is not checked.
std::string WriteOf(const std::string& readLine, const Contents& contents)
{
    std::istringstream in(readLine);
    std::string r, space, count;
    unsigned address = 0;
    in >> r >> space >> address >> count;
    const auto a = static_cast<uint16_t>(address);
    std::ostringstream out;
    out << "W " << space << " " << a << " =";
    if (space == "coil") {
        out << " " << (contents.coil(a) ? 1 : 0);
    } else if (count == "x2") {
        // A pair is written whole, lower address first. This test comes before the byte registers,
        // so only single registers are cut to their low byte.
        out << " " << contents.reg(a) << " " << contents.reg(static_cast<uint16_t>(a + 1));
    } else if (kByteRegisters.count(a) != 0) {
        out << " " << (contents.reg(a) & 0xFF);
    } else {
        out << " " << contents.reg(a);
    }
    return out.str();
}

}  // namespace

std::vector<std::string> WritesOf(const std::vector<std::string>& readLines,
                                  const Contents& contents)
{
    std::vector<std::string> writes;
    for (const std::string& line : readLines)
        writes.push_back(WriteOf(line, contents));
    return writes;
}

std::vector<std::string> WritesOfFill(const std::vector<std::string>& readLines)
{
    return WritesOf(readLines, FilledContents());
}

void ParamsTest::SetUp()
{
    ControllerTest::SetUp();
    ASSERT_TRUE(HasController());
    // The image is a global and outlives a test, so it is reset before the link opens; values left
    // by an earlier test could otherwise pass for freshly read ones.
    g_parameterImage = ParameterImage{};
    ASSERT_EQ(InitControllerLink(), 0);
    ASSERT_EQ(OpenControllerLink(1), 0);
    ASSERT_TRUE(g_connected);
}

void ParamsTest::TearDown()
{
    // The link closes before the base class tears down what it talks to. GoogleTest runs this
    // after a failed assertion in SetUp as well, so the link may not have been opened.
    CloseControllerLink();
    g_connected = 0;
    ControllerTest::TearDown();
}

void ParamsTest::FillController()
{
    FillController(FilledContents());
}

void ParamsTest::FillController(const Contents& contents)
{
    // This covers the password registers too, 150 and 236 among them. After a fill, a test has to
    // take the password from the controller, as the restore test does with Register32(150).
    for (uint16_t r = 0; r < kParamRegisters; ++r)
        Controller().SetRegister(r, contents.reg(r));
    // Coils below 170 are left alone; the enter and leave commands, such as coil 54, lie there.
    for (uint16_t c = kFirstParamCoil; c <= kLastParamCoil; ++c) {
        Controller().SetCoil(c, contents.coil(c));
    }
}

Contents ParamsTest::Snapshot()
{
    // The returned functions share ownership of these vectors, so they stay valid after this call
    // and in copies of the Contents, and later changes in the controller do not show. Coils are
    // stored from 0, not from 170, so that the index is the address.
    auto regs = std::make_shared<std::vector<uint16_t>>();
    auto coils = std::make_shared<std::vector<bool>>();
    for (uint16_t r = 0; r < kParamRegisters; ++r)
        regs->push_back(Controller().Register(r));
    for (uint16_t c = 0; c <= kLastParamCoil; ++c)
        coils->push_back(Controller().Coil(c));
    // An address past 255 makes at() throw. The cast turns the proxy object that vector<bool>
    // returns into a plain bool.
    return {[regs](uint16_t r) { return regs->at(r); },
            [coils](uint16_t c) { return static_cast<bool>(coils->at(c)); }};
}

void ParamsTest::EnterParameterSetting()
{
    // A failed assertion leaves only this helper: the calling test, or EnterFactorySettings, goes
    // on with the failure recorded.
    ASSERT_EQ(
        CommandWithReply(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, sim::kDefaultParameterPassword),
        0);
    ClearReceived();
}

void ParamsTest::EnterFactorySettings()
{
    EnterParameterSetting();
    ASSERT_EQ(
        CommandWithReply(COIL_ENTER_FACTORY, REPLY_FACTORY_ENTERED, sim::kDefaultFactoryPassword),
        0);
    ClearReceived();
}

int ParamsTest::ResponsesSent()
{
    int responses = 0;
    for (const sim::LogEntry& e : Controller().Log()) {
        if (!e.fromMaster)
            ++responses;
    }
    return responses;
}

sim::Options PacedParamsTest::MakeOptions()
{
    sim::Options options = ParamsTest::MakeOptions();
    options.pace = true;
    return options;
}

}  // namespace paramtest
