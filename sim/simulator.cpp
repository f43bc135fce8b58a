// Placeholder of the simulated controller while it is being built.
#include "sim/simulator.h"

namespace sim {

struct Simulator::Impl {
    Options options;
};

Simulator::Simulator(Options options) : impl_(std::make_unique<Impl>()) { impl_->options = std::move(options); }
Simulator::~Simulator() = default;
bool Simulator::Start(std::string* error) {
    if (error) *error = "velmaro-sim: not built yet";
    return false;
}
void Simulator::Stop() {}
std::string Simulator::DevicePath() const { return {}; }
std::string Simulator::FlashDir() const { return {}; }
std::string Simulator::UsbDir() const { return {}; }
uint16_t Simulator::Register(uint16_t) const { return 0; }
int32_t Simulator::Register32(uint16_t) const { return 0; }
bool Simulator::Coil(uint16_t) const { return false; }
void Simulator::SetRegister(uint16_t, uint16_t) {}
void Simulator::SetRegister32(uint16_t, int32_t) {}
void Simulator::SetCoil(uint16_t, bool) {}
void Simulator::SetInput(uint16_t, bool) {}
void Simulator::RaiseWarning(uint16_t, bool) {}
void Simulator::DropResponses(int) {}
void Simulator::CorruptNextResponse() {}
void Simulator::DelayNextResponses(int, int) {}
void Simulator::SetSilent(bool) {}
void Simulator::SendNoise(const std::vector<uint8_t>&) {}
void Simulator::CloseLine() {}
bool Simulator::ReopenLine(std::string*) { return false; }
std::vector<LogEntry> Simulator::Log() const { return {}; }
std::vector<Request> Simulator::Requests() const { return {}; }
void Simulator::ClearLog() {}
bool Simulator::WaitFor(const std::function<bool()>& cond, int) const { return cond(); }
std::string Simulator::Execute(const std::string&) { return "error: not built yet"; }
std::string FormatLogEntry(const LogEntry&) { return {}; }

}  // namespace sim
