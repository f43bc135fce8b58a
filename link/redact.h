// Password masking for anything that shows Modbus traffic (the simulator's log, the panel's
// traffic trace): plain functions over a context record, no allocation.
#pragma once

#include <cstdint>

// Which bytes of one whole Modbus RTU frame (address byte first, check bytes last) would
// give a password away: the values of registers 148-151, 236-237 and 394-395 in writes,
// their echoes, and answers to reads of them, plus the check bytes of any frame with a
// hidden value. A read request is remembered so that its answer can be masked.
struct RedactContext { uint16_t readAddress; uint16_t readCount; };
void Redact_Init(RedactContext* ctx);
// Sets hidden[i] for each byte to show as "**"; returns how many were hidden.
int Redact_Frame(RedactContext* ctx, const uint8_t* frame, uint32_t length, bool fromMaster, bool* hidden);
