// Writing a file in the place of another: a new file is made exclusively in the same folder
// under a short name of its own, then renamed over the target. A reader never sees half a
// file, and a link at the target is replaced, never followed.
//
// Only nothing, a regular file or a symbolic link may be replaced: a device, a FIFO, a socket
// or a folder at the path is refused with a reason (a trace pointed at /dev/null must not put
// a file in the system's place). The temporary name does not depend on the target's, so a
// target name of the longest legal length (255 bytes) works too.
#pragma once

#include <sys/types.h>

#include <string>

// Why `path` may not be replaced ("a device, not a file"), or an empty string when it may.
std::string ReplaceRefusal(const std::string& path);

// A new, empty file with `mode` put in the place of `path`; its descriptor for writing, or
// -1 with the reason in `error` ("a device, not a file", "No such file or directory").
int CreateInPlaceOf(const std::string& path, mode_t mode, std::string* error);

// Writes `contents` to a new file with `mode` and renames it over `path` once it is whole;
// false with the reason in `error` (may be null) when nothing was replaced.
bool WriteInPlaceOf(const std::string& path, const std::string& contents, mode_t mode,
                    std::string* error);

// The file at `path` is full: it becomes `path`.1 (replacing the older one there, when that
// may be replaced) and a new, empty file with `mode` takes its place, as CreateInPlaceOf.
// Two files at most are kept.
int StartNextPart(const std::string& path, mode_t mode, std::string* error);
