/*
 * Reads whole files into memory, escapes text for display and writes files by replacement. Both
 * public readers share ReadFile and differ in whether WritableByOthers may turn the file down.
 * Failure messages begin with the path.
 */
#include "platform/textfile.h"

#include "platform/regularfile.h"
#include "platform/replacefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

bool ReadFile(const std::string& path, bool ownOnly, std::string* text, std::string* error)
{
    struct stat info {};
    std::string reason;
    const int fd = OpenRegularFile(path, 0, &info, &reason);
    if (fd < 0) {
        *error = path + ": " + reason;
        return false;
    }
    if (ownOnly) {
        reason = WritableByOthers(path, info);
        if (!reason.empty()) {
            *error = path + " " + reason;
            ::close(fd);
            return false;
        }
    }
    std::string data;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = path + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (got == 0)
            break;
        data.append(buffer, static_cast<std::size_t>(got));
        // Stops at the first chunk past the limit and still succeeds, so a result longer than
        // kMaxTextFileBytes marks a file that is too big.
        if (data.size() > kMaxTextFileBytes)
            break;
    }
    ::close(fd);
    *text = std::move(data);
    return true;
}

}  // namespace

bool ReadTextFile(const std::string& path, std::string* text, std::string* error)
{
    return ReadFile(path, false, text, error);
}

bool ReadOwnTextFile(const std::string& path, std::string* text, std::string* error)
{
    return ReadFile(path, true, text, error);
}

std::string ShownText(const std::string& text)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        // Where char is signed, 0xC3 would be negative and look like a control character; as
        // unsigned, bytes from 0x80 up are copied, keeping UTF-8 readable.
        const auto byte = static_cast<unsigned char>(c);
        // Doubled, so a backslash in the text cannot be mistaken for an escape added here.
        if (c == '\\') {
            shown += "\\\\";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            shown += "\\x";
            // High half first: 0x1B gives 1 and B, shown as \x1B.
            shown += kHex[byte >> 4];
            shown += kHex[byte & 0xF];
        } else {
            shown += c;
        }
    }
    return shown;
}

bool WriteFileReplacing(const std::string& path, const std::string& text, std::string* error)
{
    std::string reason;
    // Mode 0600 lets the owner alone read and write the new file.
    if (WriteInPlaceOf(path, text, 0600, &reason))
        return true;
    *error = path + ": " + reason;
    return false;
}
