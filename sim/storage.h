// The controller's flash and USB disk: program files "<n>.nc" with their file settings
// "<n>.set" (origin, array and text) in the flash folder, the USB disk folder, looking files
// up and copying them between the two.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim/image.h"

namespace sim {

// The file settings of a program, as the file setting mode shows them.
struct FileSettings {
    std::array<int32_t, 4> origin{};
    uint16_t rows = 1;
    uint16_t columns = 1;
    int32_t rowOffset = 0;
    int32_t columnOffset = 0;
    bool columnFirst = false;
    bool independentOrigin = false;
    std::string text;
};

class Storage {
public:
    explicit Storage(Image& image) : image_(image) {}
    void SetFolders(const std::string& flashDir, const std::string& usbDir);
    const std::string& UsbDir() const { return usbDir_; }

    std::string ProgramPath(int number) const;
    bool ProgramExists(int number) const;
    void DeleteProgram(int number);  // the program and its settings

    FileSettings LoadSettings(int number) const;  // defaults when there are none
    bool SaveSettings(int number, const FileSettings& settings) const;
    // The origin a program runs from: its own, or the workpiece zero of the parameters.
    std::array<double, 4> ProgramOrigin(const FileSettings& settings) const;
    std::array<double, 4> ProgramOrigin(int number) const
    {
        return ProgramOrigin(LoadSettings(number));
    }
    void PublishSettings(const FileSettings& settings);  // into the file setting registers
    FileSettings SettingsFromRegisters() const;

    void MountUsb();  // the USB folder exists and counts as mounted
    bool UsbMounted() const { return usbMounted_; }
    // Existence, size and lines of the file numbered in the USB or flash file register.
    void LookUp(bool usb);
    // Copies the numbered file to the other side under the same number; a program that
    // runs (`runningProgram`, -1 for none) is not overwritten.
    void Copy(bool usbToFlash, int runningProgram);

private:
    std::string SettingsPath(int number) const;

    Image& image_;
    std::string flashDir_;
    std::string usbDir_;
    bool usbMounted_ = false;
};

}  // namespace sim
