// A simulated controller behind COM3 of a private COM folder, and the panel's access layer
// connected to it: every scenario goes over a real pseudo-terminal.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/access.h"
#include "link/registermap.h"
#include "sim/simulator.h"

namespace simtest {

constexpr uint16_t kCom = 3;
constexpr int kWaitMs = 15000;

class Folder {
public:
    Folder()
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmaro-sim-test.XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
        // string, and path_ is copied only afterwards, once it holds the real name.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~Folder()
    {
        // The error_code overload reports a failed removal through its argument, so the destructor
        // does not throw over leftover files.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A file that cannot be opened gives an empty vector, just as an empty file does; a last line
// without a newline is still returned.
inline std::vector<std::string> ReadLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::trunc);
    out << text;
}

// Register text as the panel decodes it: first character in the low byte.
inline std::string RegisterText(uint16_t address, uint16_t count)
{
    std::vector<uint16_t> regs(count);
    // A failed read comes back as marker text, so a comparison in a test fails with a readable
    // reason.
    if (ReadRegisters(address, count, regs.data()) != ACCESS_OK)
        return "<read failed>";
    std::string text;
    for (uint16_t r : regs) {
        text += static_cast<char>(r & 0xFF);
        text += static_cast<char>(r >> 8);
    }
    // Registers 0x4241 and 0x0043 give "ABC" plus a NUL, cut here to "ABC"; without a NUL, find
    // returns npos and the whole text stays.
    return text.substr(0, text.find('\0'));
}

class SimTest : public ::testing::Test {
protected:
    // Declared before sim, so it is destroyed after it and the directory outlives the simulator
    // using it.
    Folder folder;
    std::unique_ptr<sim::Simulator> sim;

    virtual void Configure(sim::Options& /*options*/) {}

    sim::Options MakeOptions()
    {
        sim::Options options;
        options.linkPath = folder / ("COM" + std::to_string(kCom));
        options.flashDir = folder / "flash";
        options.usbDir = folder / "usb";
        options.statePath = folder / "state";
        options.timeScale = 20.0;
        // Runs last so that an override can replace any default above; it runs again on each
        // RestartSim.
        Configure(options);
        return options;
    }

    void SetUp() override
    {
        setenv("BREVIK_COM_DIR", folder.Path().c_str(), 1);
        StartSim();
        ASSERT_EQ(InitControllerLink(), 0);
        Connect();
    }

    void TearDown() override
    {
        CloseControllerLink();
        // GoogleTest calls TearDown even after a failed SetUp, when sim may still be null.
        if (sim)
            sim->Stop();
        unsetenv("BREVIK_COM_DIR");
    }

    void StartSim()
    {
        sim = std::make_unique<sim::Simulator>(MakeOptions());
        std::string error;
        ASSERT_TRUE(sim->Start(&error)) << error;
    }

    // Keeps the folder, so the new simulator starts on the flash, usb and state files the old one
    // left.
    void RestartSim()
    {
        CloseControllerLink();
        sim->Stop();
        // Destroys the old simulator first; make_unique in StartSim would otherwise build the new
        // one while the old still exists.
        sim.reset();
        StartSim();
        ASSERT_EQ(InitControllerLink(), 0);
        Connect();
    }

    void Connect() { ASSERT_EQ(OpenControllerLink(kCom), 0); }

    bool Enter(uint16_t coil, uint16_t reply, int32_t value = 0)
    {
        return CommandWithReply(coil, reply, value) == ACCESS_OK;
    }
    void Leave() { ASSERT_EQ(CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, 0), ACCESS_OK); }

    bool Eventually(const std::function<bool()>& cond, int timeoutMs = kWaitMs)
    {
        return sim->WaitFor(cond, timeoutMs);
    }

    // Matches the default flashDir only; a Configure that moves it is not followed here.
    std::string Flash(const std::string& name) const { return folder / ("flash/" + name); }
};

}  // namespace simtest
