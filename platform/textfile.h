// Text files read whole and written whole: written through WriteInPlaceOf (a new file with
// mode 0600 beside the old one, synced, then renamed over it), so a crash never leaves half
// a file.
#pragma once

#include <cstddef>
#include <string>

constexpr std::size_t kMaxTextFileBytes = 1 << 20;  // a read stops beyond this

// False with "path: reason". Only a regular file is read: a FIFO, a device, a socket or a
// folder is refused at once ("path: a FIFO, not a file").
bool ReadTextFile(const std::string& path, std::string* text, std::string* error);

// ReadTextFile for a file whose contents the panel acts on (a backup to restore): refused
// too when others than its owner may write it, or when it belongs to another user, with
// the command that fixes it.
bool ReadOwnTextFile(const std::string& path, std::string* text, std::string* error);

// Text read from a file as a terminal or a message box may show it: control characters,
// NUL bytes and DEL as \n, \t, \r or \xNN, a backslash doubled; other bytes as they are.
std::string ShownText(const std::string& text);
bool WriteFileReplacing(const std::string& path, const std::string& text, std::string* error);
