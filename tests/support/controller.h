// A test fixture with the simulated controller behind COM1.
//
// Each test gets its own folder of COM links (BREVIK_COM_DIR) and its own simulator on a
// pseudo-terminal whose path is linked there as COM1, so the panel's "COM 1" reaches it.
// Helpers turn the simulator's log of decoded requests into short readable lines:
//   "R reg 415 x1"   read of one holding register
//   "R coil 399 x10" read of ten coils
//   "W reg 249 = 7"  write of one register (function 6)
//   "W reg 394 = 1234 0"  write of several registers (function 16)
//   "W coil 52 = 1"  write of one coil (function 5; several coils list their values)
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sim/simulator.h"

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

std::string Describe(const sim::Request& request);
std::vector<std::string> Describe(const std::vector<sim::Request>& requests);
bool IsWrite(const sim::Request& request);

class ControllerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The simulator's options; override to change passwords, faults or speed. The link is
    // set by the fixture.
    virtual sim::Options MakeOptions();
    // False: nothing opens as COM1 (BlockComPort) until StartController is called.
    virtual bool StartWithController() { return true; }

    void StartController();
    void StopController();  // the simulator goes away entirely
    sim::Simulator& Controller() { return *sim_; }
    bool HasController() const { return sim_ != nullptr; }
    const std::string& ComDir() const { return comDir_->Path(); }
    std::string ComLink(int port) const;  // $BREVIK_COM_DIR/COM<port>
    // Puts an entry at COM<port> that cannot be opened as a serial device, so the port
    // opens nothing (not even a system serial device of the same number).
    void BlockComPort(int port);

    // What the simulator received since the start or the last ClearReceived.
    std::vector<sim::Request> Received() const;
    std::vector<std::string> ReceivedLines() const;
    // Only the writes, as lines: the commands a gate or a button sent.
    std::vector<std::string> WrittenLines() const;
    void ClearReceived();
    // Waits (at most timeoutMs) until a received request satisfies pred.
    bool WaitForRequest(const std::function<bool(const sim::Request&)>& pred,
                        int timeoutMs = 10000) const;

private:
    std::unique_ptr<TempDir> comDir_;
    std::unique_ptr<sim::Simulator> sim_;
};

}  // namespace testsupport
