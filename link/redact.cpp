#include "link/redact.h"

#include "link/framedecode.h"
#include "link/modbus.h"
#include "link/registermap.h"

namespace {

// Byte offsets in a frame.
constexpr uint32_t kFunction = 1;
constexpr uint32_t kFieldQ = 4;         // quantity, or the value of a single write
constexpr uint32_t kReadData = 3;       // after the byte count of a read answer
constexpr uint32_t kCheck = 2;          // check bytes at the end
constexpr uint32_t kRequestLength = 8;  // fixed-length requests and their echoes
constexpr uint32_t kHead = 2;           // address and function bytes

// Registers whose values are passwords (each a 32-bit pair).
bool IsSecretRegister(uint32_t address)
{
    auto in = [address](uint16_t first) { return address == first || address == first + 1u; };
    return in(REG_PARAM_FACTORY_PASSWORD) || in(REG_PARAM_PARAM_PASSWORD) ||
           in(REG_PARAM_EDIT_PASSWORD) || in(REG_COMMAND_ARGUMENT);
}

// Whether registers first .. first + count - 1 take in a password register.
bool AnySecret(uint32_t first, uint32_t count)
{
    for (uint16_t pair : {REG_PARAM_FACTORY_PASSWORD, REG_PARAM_PARAM_PASSWORD,
                          REG_PARAM_EDIT_PASSWORD, REG_COMMAND_ARGUMENT}) {
        if (first <= pair + 1u && pair < first + count)
            return true;
    }
    return false;
}

bool IsRead(uint8_t function)
{
    return function == MB_FC_READ_HOLDING_REGISTERS || function == MB_FC_READ_INPUT_REGISTERS;
}

// Hides the bytes of the register values at `data` (count values of registers from `first`
// on) that are passwords, as far as they lie before the check bytes.
int HideValues(uint32_t length, uint32_t data, uint32_t first, uint32_t count, bool* hidden)
{
    int n = 0;
    for (uint32_t byte = data; byte < length - kCheck && byte < data + 2 * count; ++byte) {
        if (!IsSecretRegister(first + (byte - data) / 2))
            continue;
        hidden[byte] = true;
        ++n;
    }
    return n;
}

int HideFrom(uint32_t first, uint32_t length, bool* hidden)
{
    int n = 0;
    for (uint32_t i = first; i < length; ++i) {
        hidden[i] = true;
        ++n;
    }
    return n;
}

// An answer to a request that touched a password: everything after its head.
int HideSecretAnswer(const uint8_t* frame, uint32_t length, uint8_t requestFunction, bool* hidden)
{
    const uint8_t function = frame[kFunction];
    uint32_t head = kHead;
    if (function == requestFunction)
        head = IsRead(function) ? kReadData : kFieldQ;
    return HideFrom(head < length ? head : length, length, hidden);
}

}  // namespace

void Redact_Init(RedactContext* ctx)
{
    if (ctx == nullptr)
        return;
    ctx->secretFunction = 0;
    ctx->secretRead = false;
}

bool Redact_TouchesSecret(const uint8_t* frame, uint32_t length)
{
    ModbusFrameView request;
    if (length < kRequestLength || !Modbus_DecodeRequest(frame, length, &request))
        return false;
    if (IsRead(request.function) || request.function == MB_FC_WRITE_MULTIPLE_REGISTERS)
        return AnySecret(request.start, request.quantity);
    if (request.function == MB_FC_WRITE_SINGLE_REGISTER)
        return IsSecretRegister(request.start);
    return false;
}

int Redact_HideAnswer(uint32_t length, bool* hidden)
{
    if (hidden == nullptr)
        return 0;
    for (uint32_t i = 0; i < length && i < kHead; ++i)
        hidden[i] = false;
    return HideFrom(kHead < length ? kHead : length, length, hidden);
}

int Redact_Frame(RedactContext* ctx, const uint8_t* frame, uint32_t length, bool fromMaster,
                 bool* hidden)
{
    if (ctx == nullptr || frame == nullptr || hidden == nullptr)
        return 0;
    for (uint32_t i = 0; i < length; ++i)
        hidden[i] = false;
    if (fromMaster) {
        const bool secret = Redact_TouchesSecret(frame, length);
        const uint8_t function = length > kFunction ? frame[kFunction] : 0;
        ctx->secretFunction = secret ? function : 0;
        if (length >= kRequestLength && IsRead(function))
            ctx->secretRead = secret;
    } else if (length > kHead) {
        const uint8_t function = frame[kFunction];
        if (ctx->secretFunction != 0)
            return HideSecretAnswer(frame, length, ctx->secretFunction, hidden);
        if (function == MB_FC_READ_HOLDING_REGISTERS && ctx->secretRead)
            return HideSecretAnswer(frame, length, function, hidden);
    }
    if (length < kReadData + kCheck)
        return 0;
    const uint8_t function = frame[kFunction];
    int n = 0;
    ModbusFrameView v;
    const bool written = (fromMaster || function == MB_FC_WRITE_SINGLE_REGISTER) &&
                         length >= kRequestLength && Modbus_DecodeRequest(frame, length, &v);
    if (written && v.function == MB_FC_WRITE_SINGLE_REGISTER) {
        n = HideValues(length, v.dataOffset, v.start, 1,
                       hidden);  // a request, or an echo seen alone
    } else if (written && fromMaster && v.function == MB_FC_WRITE_MULTIPLE_REGISTERS) {
        const uint32_t values = v.dataLength / 2u < v.quantity ? v.dataLength / 2u : v.quantity;
        n = HideValues(length, v.dataOffset, v.start, values, hidden);
    }
    // The check bytes of a frame with a hidden value would give the value away.
    if (n > 0) {
        hidden[length - 2] = hidden[length - 1] = true;
        n += 2;
    }
    return n;
}
