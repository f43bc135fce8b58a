/*
 * Builds Modbus RTU frames byte by byte, turns the simulator's log into request and answer pairs,
 * and runs the main window for the contract tests. Each frame builder lays out slave, function and
 * data, then passes the body to one helper that appends the check. Tests can therefore compare
 * whole frames, byte for byte, with what Exchanges extracts from the log.
 */
#include "tests/contract/wire.h"

#include <cstdio>

#include <QApplication>

#include "app/brevikdlg.h"
#include "tests/support/uitesting.h"

namespace contract {

namespace {

constexpr uint8_t kSlave = 8;

// Bitwise Modbus CRC-16: starts at 0xFFFF and shifts right, least significant bit first, so the
// polynomial appears in its reflected form, 0xA001.
uint16_t Crc16(const Bytes& bytes)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                                 : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

uint8_t Hi(int v)
{
    // The mask keeps negative values in two's complement: -2 gives FF here and FE from Lo. Bits
    // above the low 16 are dropped.
    return static_cast<uint8_t>((v >> 8) & 0xFF);
}
uint8_t Lo(int v)
{
    return static_cast<uint8_t>(v & 0xFF);
}

Bytes Frame(Bytes body)
{
    const uint16_t crc = Crc16(body);
    body.push_back(Lo(crc));
    body.push_back(Hi(crc));
    return body;
}

}  // namespace

Bytes ReadCoils(int address, int count)
{
    return Frame({kSlave, 1, Hi(address), Lo(address), Hi(count), Lo(count)});
}
Bytes ReadRegs(int address, int count)
{
    return Frame({kSlave, 3, Hi(address), Lo(address), Hi(count), Lo(count)});
}
Bytes WriteCoil(int address, bool on)
{
    return Frame({kSlave, 5, Hi(address), Lo(address), static_cast<uint8_t>(on ? 0xFF : 0), 0});
}
Bytes WriteReg(int address, int value)
{
    return Frame({kSlave, 6, Hi(address), Lo(address), Hi(value), Lo(value)});
}
Bytes WriteReg32(int address, int32_t value)
{
    const auto u = static_cast<uint32_t>(value);
    const int low = static_cast<int>(u & 0xFFFF);
    const int high = static_cast<int>(u >> 16);
    // After the address come the register count (2) and the byte count (4). For example, -1000 is
    // 0xFFFFFC18, so the data bytes are FC 18 FF FF.
    return Frame(
        {kSlave, 16, Hi(address), Lo(address), 0, 2, 4, Hi(low), Lo(low), Hi(high), Lo(high)});
}
Bytes RegsReply(const std::vector<int>& values)
{
    // The byte count is a single byte, so at most 127 values fit before it wraps.
    Bytes body{kSlave, 3, static_cast<uint8_t>(2 * values.size())};
    for (int v : values) {
        body.push_back(Hi(v));
        body.push_back(Lo(v));
    }
    return Frame(body);
}

std::string Hex(const Bytes& frame)
{
    std::string out;
    char buf[4];
    for (uint8_t b : frame) {
        std::snprintf(buf, sizeof buf, "%02X ", b);
        out += buf;
    }
    if (!out.empty())
        out.pop_back();
    return out;
}

std::vector<Exchange> Exchanges(const std::vector<sim::LogEntry>& log)
{
    std::vector<Exchange> out;
    for (const sim::LogEntry& e : log) {
        if (e.fromMaster) {
            // A request opens an exchange whose response stays empty until an answer follows.
            out.push_back({e.t, e.bytes, {}});
        } else if (!out.empty() && out.back().response.empty()) {
            out.back().response = e.bytes;
        }
    }
    return out;
}

std::vector<Exchange> WithoutMainPolls(const std::vector<Exchange>& exchanges)
{
    const Bytes state = ReadRegs(415, 1);
    const Bytes warnings = ReadCoils(399, 10);
    std::vector<Exchange> out;
    for (const Exchange& x : exchanges) {
        // Whole frames are compared, so a read of the same address with another count is kept.
        if (x.request != state && x.request != warnings)
            out.push_back(x);
    }
    return out;
}

std::string Describe(const std::vector<Exchange>& exchanges)
{
    std::string out;
    for (const Exchange& x : exchanges)
        out += "\n  " + Hex(x.request) + "  ->  " + Hex(x.response);
    return out;
}

sim::Options PanelTest::MakeOptions()
{
    sim::Options options = ControllerTest::MakeOptions();
    options.parameterPassword = kParameterPassword;
    options.factoryPassword = kFactoryPassword;
    options.editPassword = kEditPassword;
    return options;
}

void PanelTest::Activate(ui::Dialog& d)
{
    QApplication::setActiveWindow(ui::testing::WindowWidget(d));
}

void PanelTest::RunMain(const std::function<void(ui::Dialog&)>& body)
{
    CBrevikDlg main;
    // The step must be registered before DoModal, which returns only once the dialog has ended.
    script_.On(kMainDialog, [&](ui::Dialog& d) {
        Activate(d);
        body(d);
        // The body may already have closed the window itself.
        if (d.IsRunning())
            d.EndDialog(2);
    });
    main.DoModal();
    EXPECT_TRUE(script_.Problems().empty())
        << (script_.Problems().empty() ? "" : script_.Problems().front());
}

}  // namespace contract
