// File and folder helpers of the simulated controller: files are replaced whole through a
// temporary file, so a reader never sees half a file and no planted link is followed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace sim {

bool FileExists(const std::string& path);   // a regular file
int64_t FileSize(const std::string& path);  // 0 when there is none
// Writes `contents` to a new file beside `path` and renames it over `path` with `mode`
// (platform/replacefile.h: a link planted there is never followed, a device is refused).
bool ReplaceFile(const std::string& path, const std::string& contents, mode_t mode);
bool ReadFile(const std::string& path, std::string* contents);
bool CopyFile(const std::string& from, const std::string& to);  // through ReplaceFile, mode 0644

bool MakeDirectory(const std::string& path, std::string* error);
std::string MakeTempDirectory(const char* stem, std::string* error);  // empty on failure
void RemoveFolder(const std::string& path);  // the files in it, then the folder
bool HasPrograms(const std::string& dir);    // any "*.nc" file

}  // namespace sim
