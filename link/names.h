// Names of the controller's registers and coils for people reading traffic (the trace):
// "axis positions" for registers 416-423. Plain look-ups over the register map.
#pragma once

#include <cstdint>

// The name of the register block that holds `address`, or "" when the panel names none.
const char* RegisterName(uint16_t address);
// The name of the coil (or coil block) at `address`, or "".
const char* CoilName(uint16_t address);

// What a request frame asks, for the trace: "read 416-423 axis positions",
// "write coil 51 enter manual mode". Writes at most `size` bytes with the terminating zero;
// "" for a frame too short to tell.
void DescribeRequest(const uint8_t* frame, uint32_t length, char* text, uint32_t size);
