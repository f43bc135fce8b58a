/*
 * Keeps the traffic as raw entries and decoded requests in memory and, when a file is open, as
 * masked text on disk. MaskExchange works out which bytes to hide, the flags travel inside the
 * LogEntry, and they are applied only when text is made from it. One mutex guards both lists and
 * the state of the file; Rotate and Keep rely on their callers to hold it.
 */
#include "sim/traffic.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "link/framedecode.h"
#include "link/modbus.h"
#include "link/redact.h"
#include "platform/replacefile.h"
#include "sim/files.h"

namespace sim {

namespace {

constexpr size_t kLogLimit = 100000;  // entries kept in memory

std::string Format(const LogEntry& entry, bool masked)
{
    char head[48];
    std::snprintf(head, sizeof head, "%.6f %c", entry.t, entry.fromMaster ? '>' : '<');
    std::string text = head;
    for (size_t i = 0; i < entry.bytes.size(); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", entry.bytes[i]);
        // Bytes beyond the end of `hidden` are printed in hex, so an entry without flags shows all
        // its bytes.
        const bool hidden = masked && i < entry.hidden.size() && entry.hidden[i];
        text += hidden ? std::string(" **") : std::string(hex);
    }
    return text;
}

// At the limit the older half goes in one step: 100000 entries shrink to 50000 before the new one
// is added. Erasing at the front of a vector moves all that remains, so this cost falls due once
// in 50000 additions instead of on each one.
template <typename T>
void Keep(std::vector<T>* items, T item)
{
    if (items->size() >= kLogLimit)
        items->erase(items->begin(), items->begin() + kLogLimit / 2);
    items->push_back(std::move(item));
}

}  // namespace

// One context serves both frames and the request goes through first, because a Modbus read
// response does not say which registers it carries.
void MaskExchange(const uint8_t* request, uint32_t length, size_t received, const uint8_t* response,
                  uint32_t responseLength, std::vector<bool>* requestHidden,
                  std::vector<bool>* responseHidden)
{
    RedactContext context;
    Redact_Init(&context);
    // The buffer is used for both frames, hence the larger size; the request's flags are copied
    // out before the second call overwrites them.
    std::unique_ptr<bool[]> flags(new bool[std::max(length, responseLength)]);
    // The bytes before the parsed frame were parsed as nothing: all masked.
    const size_t offset = received >= length ? received - length : 0;
    requestHidden->assign(received, false);
    for (size_t i = 0; i < offset; ++i)
        (*requestHidden)[i] = true;
    Redact_Frame(&context, request, length, true, flags.get());
    // With 10 bytes received and a frame of 8, `offset` is 2: bytes 0 and 1 are already masked and
    // flags[0] belongs to byte 2. The second condition keeps the index inside the vector if
    // `received` is less than `length`.
    for (uint32_t i = 0; i < length && offset + i < received; ++i)
        (*requestHidden)[offset + i] = flags[i];
    Redact_Frame(&context, response, responseLength, false, flags.get());
    responseHidden->assign(flags.get(), flags.get() + responseLength);
}

std::string FormatMasked(const LogEntry& entry)
{
    return Format(entry, true);
}

std::string FormatLogEntry(const LogEntry& entry)
{
    return Format(entry, false);
}

bool Traffic::OpenFile(const std::string& path, uint64_t limit, std::string* error)
{
    // The log shows the traffic: a new file only its owner reads, put in the place of
    // whatever was at the path (a link there is replaced, not followed).
    std::string reason;
    int fd = CreateInPlaceOf(path, 0600, &reason);
    FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!file) {
        // A valid descriptor here means that fdopen failed. Its errno is read before close() can
        // change it, and the descriptor is closed by hand because no FILE owns it.
        if (fd >= 0)
            reason = std::strerror(errno);
        if (error)
            *error = "cannot open the log " + path + ": " + reason;
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    std::lock_guard<std::mutex> lock(mu_);
    file_ = file;
    path_ = path;
    limit_ = limit;
    fileBytes_ = 0;
    return true;
}

// The old file is closed only once the new one is open. On failure `fileBytes_` stays as it is, so
// the next entry that does not fit tries again.
void Traffic::Rotate()
{
    std::string reason;
    const int fd = StartNextPart(path_, 0600, &reason);
    FILE* file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (!file) {
        if (fd >= 0)
            ::close(fd);
        return;  // the old file goes on rather than losing the log
    }
    std::fclose(file_);
    file_ = file;
    fileBytes_ = 0;
}

void Traffic::CloseFile()
{
    std::lock_guard<std::mutex> lock(mu_);
    if (file_)
        std::fclose(file_);
    // Cleared so that a second call, such as the destructor's, does nothing and later entries go
    // to memory only.
    file_ = nullptr;
}

void Traffic::Add(LogEntry entry)
{
    if (entry.bytes.empty())
        return;
    std::lock_guard<std::mutex> lock(mu_);
    if (file_) {
        const std::string line = FormatMasked(entry) + "\n";
        // The line is counted before it is written: with a limit of 100 and 90 bytes in the file,
        // a line of 20 starts a new part. An empty file takes a line of any length, as rotating
        // would gain no room.
        if (fileBytes_ > 0 && fileBytes_ + line.size() > limit_)
            Rotate();
        std::fputs(line.c_str(), file_);
        // Flushed after each entry, so the file is up to date even if the process dies.
        std::fflush(file_);
        fileBytes_ += line.size();
    }
    Keep(&log_, std::move(entry));
}

// The frame must have at least two bytes, since the function code is read before decoding. A
// request that cannot be decoded is still kept, with address and quantity 0.
void Traffic::Record(double t, const uint8_t* f, uint32_t length)
{
    Request r{t, f[1], 0, 0, {}};
    ModbusFrameView v;
    if (Modbus_DecodeRequest(f, length, &v)) {
        r.address = v.start;
        r.quantity = v.quantity;
        if (v.function == MB_FC_WRITE_SINGLE_COIL) {
            // Modbus sends 0xFF00 for on, which becomes 1 here.
            r.values.push_back(Modbus_FrameRegister(v, 0) != 0 ? 1 : 0);
        } else if (v.function == MB_FC_WRITE_SINGLE_REGISTER) {
            r.values.push_back(Modbus_FrameRegister(v, 0));
        } else if (v.function == MB_FC_WRITE_MULTIPLE_COILS) {
            // Bounded by the data as well as the quantity: a quantity of 10 with one data byte
            // yields 8 values.
            for (uint32_t i = 0; i < r.quantity && i / 8u < v.dataLength; ++i)
                r.values.push_back(Modbus_FrameBit(v, i));
        } else if (v.function == MB_FC_WRITE_MULTIPLE_REGISTERS) {
            // Both bytes of a register must be present: 4 data bytes yield at most two values.
            for (uint32_t i = 0; i < r.quantity && 2 * i + 1 < v.dataLength; ++i)
                r.values.push_back(Modbus_FrameRegister(v, i));
        }
    }
    std::lock_guard<std::mutex> lock(mu_);
    Keep(&requests_, std::move(r));
}

std::vector<LogEntry> Traffic::Entries() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return log_;
}

std::vector<Request> Traffic::Requests() const
{
    std::lock_guard<std::mutex> lock(mu_);
    return requests_;
}

void Traffic::Clear()
{
    std::lock_guard<std::mutex> lock(mu_);
    log_.clear();
    requests_.clear();
}

}  // namespace sim
