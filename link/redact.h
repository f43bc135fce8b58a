// Password masking for anything that shows Modbus traffic (the simulator's log, the panel's
// traffic trace): plain functions over a context record, no allocation.
#pragma once

#include <cstdint>

// Which bytes of one whole Modbus RTU frame (address byte first, check bytes last) would
// give a password away. In requests: the values of registers 148-151, 236-237 and 394-395
// written, and the check bytes of such a frame. In answers: every byte after the answer's
// head of any answer to a request that touches one of those registers (a read of them, a
// write to them), whatever the answer carries: its length, its function or its timing do not
// matter. The head is the address and function bytes, plus the byte count of a read answer
// or the address of a write echo when the answer has the function of the request; an
// answer with another function shows its address and function bytes only. A read request
// is remembered across other requests, so that its late answer stays masked too.
struct RedactContext {
    uint8_t secretFunction;  // function of the last request when it touched a password, else 0
    bool secretRead;         // the last read request touched a password
};
void Redact_Init(RedactContext* ctx);
// Sets hidden[i] for each byte to show as "**"; returns how many were hidden.
int Redact_Frame(RedactContext* ctx, const uint8_t* frame, uint32_t length, bool fromMaster,
                 bool* hidden);
// Whether a request touches a password register.
bool Redact_TouchesSecret(const uint8_t* frame, uint32_t length);
// Hides every byte of an answer after its address and function bytes (an answer that may
// belong to another request); returns how many were hidden.
int Redact_HideAnswer(uint32_t length, bool* hidden);
