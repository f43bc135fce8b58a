/*
 * Wraps POSIX file calls so that callers get a plain false, 0 or empty string on failure, and a
 * message where they pass a place for one. Copying reads the whole source into memory and hands it
 * to ReplaceFile, so a failed read leaves the target alone. The folder helpers work on one level
 * and do not descend into subfolders.
 */
#include "sim/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/replacefile.h"

namespace sim {

namespace {

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool FileExists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int64_t FileSize(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

bool ReplaceFile(const std::string& path, const std::string& contents, mode_t mode)
{
    return WriteInPlaceOf(path, contents, mode, nullptr);
}

bool ReadFile(const std::string& path, std::string* contents)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    // Inserting the buffer of an empty file sets the fail bit on `text`, not on `in`, so an empty
    // file still reads as an empty string with success.
    text << in.rdbuf();
    *contents = text.str();
    return !in.bad();
}

bool CopyFile(const std::string& from, const std::string& to)
{
    std::string contents;
    return ReadFile(from, &contents) && ReplaceFile(to, contents, 0644);
}

bool MakeDirectory(const std::string& path, std::string* error)
{
    if (IsDirectory(path))
        return true;
    // mkdir makes just the last part of the path, so the parent folder must exist already.
    if (::mkdir(path.c_str(), 0755) == 0)
        return true;
    if (error)
        *error = "cannot create folder " + path + ": " + std::strerror(errno);
    return false;
}

std::string MakeTempDirectory(const char* stem, std::string* error)
{
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so the pattern does not end up in the root folder.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + stem + ".XXXXXX";
    // mkdtemp writes the chosen name over the X's, so it needs a writable, NUL-terminated copy of
    // the pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data())) {
        if (error)
            *error = "cannot create a temporary folder: " + std::string(std::strerror(errno));
        return {};
    }
    return buffer.data();
}

void RemoveFolder(const std::string& path)
{
    DIR* dir = ::opendir(path.c_str());
    if (!dir)
        return;
    // unlink does not remove a folder, so a subfolder stays, the rmdir below fails, and the outer
    // folder is kept with it.
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        ::unlink((path + "/" + name).c_str());
    }
    ::closedir(dir);
    ::rmdir(path.c_str());
}

bool HasPrograms(const std::string& dir)
{
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return false;
    bool found = false;
    while (dirent* entry = ::readdir(d)) {
        std::string name = entry->d_name;
        // The length test demands a name before the suffix: "1.nc" counts, ".nc" alone does not.
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".nc") == 0)
            found = true;
    }
    ::closedir(d);
    return found;
}

}  // namespace sim
