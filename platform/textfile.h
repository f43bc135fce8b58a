// Text files read whole and written whole: written through WriteInPlaceOf (a new file with
// mode 0600 beside the old one, synced, then renamed over it), so a crash never leaves half
// a file.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kMaxTextFileBytes = 1 << 20;  // a read stops beyond this

// False with "path: reason".
bool ReadTextFile(const std::string& path, std::string* text, std::string* error);
bool WriteFileReplacing(const std::string& path, const std::string& text, std::string* error);
