/*
 * Gives each GoogleTest case its own simulated device and turns the requests it logs into short
 * text lines for comparison. SetUp makes a temporary folder and points BREVIK_COM_DIR at it, then
 * either starts the simulator with its link path at COM1 or blocks that name with a directory. The
 * query methods read the simulator's log afresh on each call and give an empty result or false
 * while no simulator exists. TearDown stops the simulator, clears the variable and removes the
 * folder, in that order.
 */
#include "tests/support/controller.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace testsupport {

namespace {

constexpr uint8_t kReadCoils = 1;
constexpr uint8_t kReadRegisters = 3;
constexpr uint8_t kWriteCoil = 5;
constexpr uint8_t kWriteRegister = 6;
constexpr uint8_t kWriteCoils = 15;
constexpr uint8_t kWriteRegisters = 16;

}  // namespace

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "brevik-test.XXXXXX").string();
    // mkdtemp replaces the six X in the buffer itself, so pattern holds the real folder name only
    // after this call.
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    // With an error_code, a failed removal is reported here instead of thrown out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool IsWrite(const sim::Request& r)
{
    return r.function == kWriteCoil || r.function == kWriteRegister || r.function == kWriteCoils ||
           r.function == kWriteRegisters;
}

std::string Describe(const sim::Request& r)
{
    std::ostringstream out;
    switch (r.function) {
    case kReadCoils:
        out << "R coil " << r.address << " x" << r.quantity;
        break;
    case kReadRegisters:
        out << "R reg " << r.address << " x" << r.quantity;
        break;
    case kWriteCoil:
    case kWriteCoils:
        out << "W coil " << r.address << " =";
        break;
    case kWriteRegister:
    case kWriteRegisters:
        out << "W reg " << r.address << " =";
        break;
    default:
        // The int conversion prints the code as a number, where a byte-sized type would be
        // streamed as a character. Function 4 at address 10 for 2 items gives "F4 10 x2".
        out << "F" << int{r.function} << " " << r.address << " x" << r.quantity;
    }
    if (IsWrite(r)) {
        for (uint16_t v : r.values)
            out << " " << v;
    }
    return out.str();
}

std::vector<std::string> Describe(const std::vector<sim::Request>& requests)
{
    std::vector<std::string> lines;
    lines.reserve(requests.size());
    for (const sim::Request& r : requests)
        lines.push_back(Describe(r));
    return lines;
}

sim::Options ControllerTest::MakeOptions()
{
    sim::Options options;
    options.timeScale = 20.0;  // motion finishes quickly in tests
    return options;
}

void ControllerTest::SetUp()
{
    comDir_ = std::make_unique<TempDir>();
    setenv("BREVIK_COM_DIR", comDir_->Path().c_str(), 1);
    if (StartWithController()) {
        StartController();
    } else {
        BlockComPort(1);
    }
}

void ControllerTest::TearDown()
{
    // The simulator stops while the folder holding its link path still exists.
    StopController();
    unsetenv("BREVIK_COM_DIR");
    comDir_.reset();
}

std::string ControllerTest::ComLink(int port) const
{
    return comDir_->Path() + "/COM" + std::to_string(port);
}

void ControllerTest::BlockComPort(int port)
{
    std::filesystem::create_directory(ComLink(port));
}

void ControllerTest::StartController()
{
    std::error_code ignored;
    // remove deletes a directory only when it is empty, which BlockComPort's is, and a missing
    // entry is no error.
    std::filesystem::remove(ComLink(1), ignored);  // an empty placeholder, if any
    sim::Options options = MakeOptions();
    // Set after MakeOptions, so a link path chosen by an override is replaced.
    options.linkPath = ComLink(1);
    sim_ = std::make_unique<sim::Simulator>(std::move(options));
    std::string error;
    ASSERT_TRUE(sim_->Start(&error)) << error;
}

void ControllerTest::StopController()
{
    if (sim_ == nullptr)
        return;
    sim_->Stop();
    sim_.reset();
}

std::vector<sim::Request> ControllerTest::Received() const
{
    return sim_ != nullptr ? sim_->Requests() : std::vector<sim::Request>{};
}

std::vector<std::string> ControllerTest::ReceivedLines() const
{
    return Describe(Received());
}

std::vector<std::string> ControllerTest::WrittenLines() const
{
    std::vector<std::string> lines;
    for (const sim::Request& r : Received()) {
        if (IsWrite(r))
            lines.push_back(Describe(r));
    }
    return lines;
}

void ControllerTest::ClearReceived()
{
    if (sim_ != nullptr)
        sim_->ClearLog();
}

bool ControllerTest::WaitForRequest(const std::function<bool(const sim::Request&)>& pred,
                                    int timeoutMs) const
{
    if (sim_ == nullptr)
        return false;
    // Each check scans the whole log, so a request that came before this call satisfies the wait
    // too. Call ClearReceived before the action under test to wait for a new one.
    return sim_->WaitFor(
        [&] {
            for (const sim::Request& r : sim_->Requests()) {
                if (pred(r))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

}  // namespace testsupport
