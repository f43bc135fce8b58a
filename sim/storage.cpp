/*
 * Stores programs and their settings on disk and mirrors them in the registers and coils of the
 * shared image. Settings go from a text file into a FileSettings and on into the image, and come
 * back the same way when they are saved. Lookups and copies take their file number from an image
 * register and leave their results in the image too. SetFolders has to run first, because the
 * paths are built from the two folders it stores. Nothing here takes a lock, so the caller has to
 * keep other threads off the image.
 */
#include "sim/storage.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "sim/files.h"
#include "sim/program.h"

namespace sim {

void Storage::SetFolders(const std::string& flashDir, const std::string& usbDir)
{
    flashDir_ = flashDir;
    usbDir_ = usbDir;
}

std::string Storage::ProgramPath(int number) const
{
    return flashDir_ + "/" + std::to_string(number) + ".nc";
}
std::string Storage::SettingsPath(int number) const
{
    return flashDir_ + "/" + std::to_string(number) + ".set";
}

bool Storage::ProgramExists(int number) const
{
    return FileExists(ProgramPath(number));
}

// Neither result is checked, so a program that never had a settings file is deleted just the same.
void Storage::DeleteProgram(int number)
{
    std::remove(ProgramPath(number).c_str());
    std::remove(SettingsPath(number).c_str());
}

void Storage::MountUsb()
{
    ::mkdir(usbDir_.c_str(), 0755);
    // A folder that is already there makes mkdir fail with EEXIST, which does not stop the mount.
    usbMounted_ = true;
}

// A missing file leaves the loop without a line to read, so the defaults of FileSettings come
// back. Unknown keys are skipped, and keys may stand in any order.
FileSettings Storage::LoadSettings(int number) const
{
    FileSettings s;
    std::ifstream in(SettingsPath(number));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "origin") {
            for (auto& v : s.origin)
                words >> v;
        } else if (key == "rows") {
            words >> s.rows;
        } else if (key == "columns") {
            words >> s.columns;
        } else if (key == "row_offset") {
            words >> s.rowOffset;
        } else if (key == "column_offset") {
            words >> s.columnOffset;
        } else if (key == "column_first") {
            words >> s.columnFirst;
        } else if (key == "independent_origin") {
            words >> s.independentOrigin;
        } else if (key == "text") {
            // The text may contain spaces, so the rest of the line is taken whole; `std::ws` first
            // eats the blank after the key.
            std::getline(words >> std::ws, s.text);
        }
    }
    return s;
}

// The keys must match those LoadSettings compares. Flags are written as 0 or 1, which it reads
// back as bool. The text must not contain a line feed, or its tail would be read as another key.
bool Storage::SaveSettings(int number, const FileSettings& s) const
{
    std::ostringstream out;
    out << "origin " << s.origin[0] << ' ' << s.origin[1] << ' ' << s.origin[2] << ' '
        << s.origin[3] << '\n'
        << "rows " << s.rows << '\n'
        << "columns " << s.columns << '\n'
        << "row_offset " << s.rowOffset << '\n'
        << "column_offset " << s.columnOffset << '\n'
        << "column_first " << s.columnFirst << '\n'
        << "independent_origin " << s.independentOrigin << '\n'
        << "text " << s.text << '\n';
    return ReplaceFile(SettingsPath(number), out.str(), 0644);
}

std::array<double, 4> Storage::ProgramOrigin(const FileSettings& s) const
{
    std::array<double, 4> origin{};
    // Each parameter takes two registers, so axis 2 is read at REG_PARAM_WORKPIECE_ZERO + 4.
    // AXIS_COUNT may not exceed the four elements of the array.
    for (int a = 0; a < AXIS_COUNT; ++a)
        origin[a] = s.independentOrigin
                        ? s.origin[a]
                        : image_.Reg32(static_cast<uint16_t>(REG_PARAM_WORKPIECE_ZERO + 2 * a));
    return origin;
}

// Mirror of SettingsFromRegisters: a new setting needs a line in both, and in LoadSettings and
// SaveSettings, to survive a round trip.
void Storage::PublishSettings(const FileSettings& s)
{
    for (int a = 0; a < AXIS_COUNT; ++a)
        image_.SetReg32(REG_FILE_ORIGIN_AXIS(a), s.origin[a]);
    image_.regs[REG_ARRAY_ROWS] = s.rows;
    image_.regs[REG_ARRAY_COLUMNS] = s.columns;
    image_.SetReg32(REG_ARRAY_ROW_OFFSET, s.rowOffset);
    image_.SetReg32(REG_ARRAY_COLUMN_OFFSET, s.columnOffset);
    image_.coils[COIL_ARRAY_COLUMN_FIRST] = s.columnFirst;
    image_.coils[COIL_INDEPENDENT_ORIGIN] = s.independentOrigin;
    image_.SetText(REG_FILE_TEXT, REG_FILE_TEXT_COUNT, s.text);
}

FileSettings Storage::SettingsFromRegisters() const
{
    FileSettings s;
    for (int a = 0; a < AXIS_COUNT; ++a)
        s.origin[a] = image_.Reg32(REG_FILE_ORIGIN_AXIS(a));
    s.rows = image_.regs[REG_ARRAY_ROWS];
    s.columns = image_.regs[REG_ARRAY_COLUMNS];
    s.rowOffset = image_.Reg32(REG_ARRAY_ROW_OFFSET);
    s.columnOffset = image_.Reg32(REG_ARRAY_COLUMN_OFFSET);
    s.columnFirst = image_.coils[COIL_ARRAY_COLUMN_FIRST];
    s.independentOrigin = image_.coils[COIL_INDEPENDENT_ORIGIN];
    s.text = image_.Text(REG_FILE_TEXT, REG_FILE_TEXT_COUNT);
    // Keep the text printable and on one line in the settings file.
    for (char& c : s.text)
        if (static_cast<unsigned char>(c) < ' ')
            c = ' ';
    return s;
}

void Storage::LookUp(bool usb)
{
    uint16_t number = image_.regs[usb ? REG_USB_FILE_NUMBER : REG_FLASH_FILE_NUMBER];
    std::string path = (usb ? usbDir_ : flashDir_) + "/" + std::to_string(number) + ".nc";
    // While the disk is not mounted, a USB file counts as missing even if its folder holds it.
    // Size and lines then stay 0, so the registers do not keep the values of the file looked up
    // before.
    bool exists = (!usb || usbMounted_) && FileExists(path);
    int32_t size = 0, lines = 0;
    if (exists) {
        size = static_cast<int32_t>(FileSize(path));
        std::vector<std::string> content;
        LoadLines(path, &content);
        lines = static_cast<int32_t>(content.size());
    }
    image_.regs[usb ? REG_USB_FILE_EXISTS : REG_FLASH_FILE_EXISTS] = exists ? 1 : 0;
    image_.SetReg32(usb ? REG_USB_FILE_SIZE : REG_FLASH_FILE_SIZE, size);
    image_.SetReg32(usb ? REG_USB_FILE_LINES : REG_FLASH_FILE_LINES, lines);
}

// A copy keeps the file's number: USB file n becomes flash program n and the other way round.
void Storage::Copy(bool usbToFlash, int runningProgram)
{
    if (!usbMounted_)
        return;
    uint16_t number = image_.regs[usbToFlash ? REG_USB_FILE_NUMBER : REG_FLASH_FILE_NUMBER];
    std::string name = "/" + std::to_string(number) + ".nc";
    std::string from = (usbToFlash ? usbDir_ : flashDir_) + name;
    std::string to = (usbToFlash ? flashDir_ : usbDir_) + name;
    // Both refusals end here but differ in the warning: a missing source latches it, while a flash
    // program that is running clears it, since the file was found.
    if (!FileExists(from) || (usbToFlash && runningProgram == number)) {
        image_.latched[COIL_WARN_FILE_NOT_FOUND - COIL_WARNINGS] = !FileExists(from);
        return;
    }
    CopyFile(from, to);
    // The target side takes over the number before the lookups, so both sides then describe the
    // same file: after copying USB file 12, the flash registers describe program 12. Only the .nc
    // file is copied, not the .set file.
    image_.regs[usbToFlash ? REG_FLASH_FILE_NUMBER : REG_USB_FILE_NUMBER] = number;
    LookUp(true);
    LookUp(false);
}

}  // namespace sim
