// Which device a COM number opens.
//
// COM n is the first of these that exists: $BREVIK_COM_DIR/COMn (when the variable is set;
// a folder of links to any serial device), /dev/ttyUSB(n-1), /dev/ttyACM(n-1),
// /dev/ttyS(n-1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* COM_DIR_VARIABLE = "BREVIK_COM_DIR";

// The candidates for COM `number`, in the order they are tried.
std::vector<std::string> ComDeviceCandidates(uint32_t number);

// The first candidate that exists, or an empty string when none does.
std::string ComDevicePath(uint32_t number);

// One line for the operator on why COM `number` did not open: `device` is the device tried
// (empty when none exists) and `error` the errno of the failure.
std::string ComOpenFailureText(uint32_t number, const std::string& device, int error);
