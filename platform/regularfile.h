// Opening a file the panel reads only when it is a regular file. The open itself never
// blocks: it is made with O_NONBLOCK, so a FIFO without a writer or a device opens at once,
// and fstat on the descriptor then tells what it is. A FIFO, a device, a socket or a folder
// is closed and refused with its kind, before a byte is read.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

// What a file of `mode` is when it is not a regular file ("a FIFO, not a file"), or an
// empty string for a regular file.
std::string NotAFileReason(mode_t mode);

// A descriptor open for reading on the regular file at `path` (blocking reads, close on
// exec), its status in `info` (may be null); -1 with the reason in `error` ("a FIFO, not a
// file", "No such file or directory"). `extraFlags` go to open(), e.g. O_NOFOLLOW.
int OpenRegularFile(const std::string& path, int extraFlags, struct stat* info, std::string* error);

// Why a file others may change is refused: group or others may write it, or it belongs to
// another user than the one running. Empty when only its owner, this user, may write it.
// The reason names the fix ("chmod go-w PATH").
std::string WritableByOthers(const std::string& path, const struct stat& info);
