// Which device a COM number opens.
//
// COM n is $BREVIK_COM_DIR/COMn when the variable is set (a folder of links to any serial
// device; an entry that leads nowhere is still the one opened, and fails; a missing entry
// fails too, naming the folder), else the first of /dev/ttyUSB(n-1), /dev/ttyACM(n-1),
// /dev/ttyS(n-1) that exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* COM_DIR_VARIABLE = "BREVIK_COM_DIR";

// The candidates for COM `number`, in the order they are tried.
std::vector<std::string> ComDeviceCandidates(uint32_t number);

// With the COM folder: its entry when it exists (even as a link that leads nowhere), else an
// empty string. Without: the first system device that exists, or an empty string.
std::string ComDevicePath(uint32_t number);

// A device path as the operator sees it: a link (as in the COM folder) is followed by the
// device it leads to, "/home/op/com/COM1 (/dev/ttyUSB0)".
std::string ComDeviceShown(const std::string& device);

// One line for the operator on why COM `number` did not open: `device` is the device tried
// (empty when none exists) and `error` the errno of the failure.
std::string ComOpenFailureText(uint32_t number, const std::string& device, int error);
