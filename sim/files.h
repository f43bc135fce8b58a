// File and folder helpers of the simulated controller: files are replaced whole through a
// temporary file, so a reader never sees half a file and no planted link is followed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace sim {

bool FileExists(const std::string& path);      // a regular file
int64_t FileSize(const std::string& path);     // 0 when there is none
// Writes `contents` to a temporary file created exclusively in the folder of `path` (a
// link planted there is never followed), gives it `mode`, and renames it over `path`.
bool ReplaceFile(const std::string& path, const std::string& contents, mode_t mode);
// A new, empty file with `mode` put in the place of `path` (a file or link there is
// replaced, never opened); its descriptor for writing, or -1 with errno.
int CreateReplacing(const std::string& path, mode_t mode);
bool ReadFile(const std::string& path, std::string* contents);
bool CopyFile(const std::string& from, const std::string& to);  // through ReplaceFile, mode 0644

bool MakeDirectory(const std::string& path, std::string* error);
std::string MakeTempDirectory(const char* stem, std::string* error);  // empty on failure
void RemoveFolder(const std::string& path);  // the files in it, then the folder
bool HasPrograms(const std::string& dir);    // any "*.nc" file

}  // namespace sim
