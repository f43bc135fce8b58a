#include "link/redact.h"

#include "link/modbus.h"
#include "link/registermap.h"

namespace {

// Byte offsets in a frame.
constexpr uint32_t kFunction = 1;
constexpr uint32_t kFieldA = 2;         // address of a request or echo
constexpr uint32_t kFieldQ = 4;         // quantity, or the value of a single write
constexpr uint32_t kWriteCount = 6;     // byte count of a multiple write
constexpr uint32_t kWriteData = 7;
constexpr uint32_t kReadCount = 2;      // byte count of a read answer
constexpr uint32_t kReadData = 3;
constexpr uint32_t kCheck = 2;          // check bytes at the end
constexpr uint32_t kRequestLength = 8;  // fixed-length requests and their echoes

// Registers whose values are passwords (each a 32-bit pair).
bool IsSecretRegister(uint32_t address) {
    auto in = [address](uint16_t first) { return address == first || address == first + 1u; };
    return in(REG_PARAM_FACTORY_PASSWORD) || in(REG_PARAM_PARAM_PASSWORD) || in(REG_PARAM_EDIT_PASSWORD) ||
           in(REG_COMMAND_ARGUMENT);
}

// Hides the bytes of the register values at `data` (count values of registers from `first`
// on) that are passwords, as far as they lie before the check bytes.
int HideValues(uint32_t length, uint32_t data, uint32_t first, uint32_t count, bool* hidden) {
    int n = 0;
    for (uint32_t byte = data; byte < length - kCheck && byte < data + 2 * count; ++byte) {
        if (!IsSecretRegister(first + (byte - data) / 2)) continue;
        hidden[byte] = true;
        ++n;
    }
    return n;
}

}  // namespace

void Redact_Init(RedactContext* ctx) {
    if (ctx == nullptr) return;
    ctx->readAddress = 0;
    ctx->readCount = 0;
}

int Redact_Frame(RedactContext* ctx, const uint8_t* frame, uint32_t length, bool fromMaster, bool* hidden) {
    if (ctx == nullptr || frame == nullptr || hidden == nullptr) return 0;
    for (uint32_t i = 0; i < length; ++i) hidden[i] = false;
    if (length < kReadData + kCheck) return 0;
    const uint8_t function = frame[kFunction];
    int n = 0;
    if (fromMaster && length >= kRequestLength) {
        const uint16_t address = Modbus_GetBE16(frame + kFieldA);
        const uint16_t quantity = Modbus_GetBE16(frame + kFieldQ);
        if (function == MB_FC_READ_HOLDING_REGISTERS) {
            ctx->readAddress = address;
            ctx->readCount = quantity;
        } else if (function == MB_FC_WRITE_SINGLE_REGISTER) {
            n = HideValues(length, kFieldQ, address, 1, hidden);
        } else if (function == MB_FC_WRITE_MULTIPLE_REGISTERS && length > kWriteData) {
            const uint32_t values = frame[kWriteCount] / 2u < quantity ? frame[kWriteCount] / 2u : quantity;
            n = HideValues(length, kWriteData, address, values, hidden);
        }
    } else if (!fromMaster && function == MB_FC_READ_HOLDING_REGISTERS) {
        const uint32_t values = frame[kReadCount] / 2u < ctx->readCount ? frame[kReadCount] / 2u : ctx->readCount;
        n = HideValues(length, kReadData, ctx->readAddress, values, hidden);
    } else if (!fromMaster && function == MB_FC_WRITE_SINGLE_REGISTER && length >= kRequestLength) {
        n = HideValues(length, kFieldQ, Modbus_GetBE16(frame + kFieldA), 1, hidden);  // the echo
    }
    // The check bytes of a frame with a hidden value would give the value away.
    if (n > 0) {
        hidden[length - 2] = hidden[length - 1] = true;
        n += 2;
    }
    return n;
}
