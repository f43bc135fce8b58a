// The simulator's traffic log: every request (as received, stray bytes included) and every
// response, in memory for tests and the control channel's "log", and in the --log file;
// and the requests as the slave decoded them. Passwords are masked in the frame the slave
// parsed (link/redact.h), so the text never shows one.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sim/simulator.h"

namespace sim {

// The password bytes of a request the slave parsed (the last `length` of the `received`
// bytes) and of its response; the bytes received before the frame, which the slave did not
// parse as one, are all masked.
void MaskExchange(const uint8_t* request, uint32_t length, size_t received, const uint8_t* response,
                  uint32_t responseLength, std::vector<bool>* requestHidden,
                  std::vector<bool>* responseHidden);

// Log text with the entry's hidden bytes shown as "**".
std::string FormatMasked(const LogEntry& entry);

class Traffic {
public:
    Traffic() = default;
    Traffic(const Traffic&) = delete;
    Traffic& operator=(const Traffic&) = delete;
    ~Traffic() { CloseFile(); }

    // A new file with mode 0600 in the place of whatever is at `path` (see
    // platform/replacefile.h). It grows to `limit` bytes, then becomes `path`.1 (the older
    // part, replacing the one before) and a new file starts: two files at most.
    bool OpenFile(const std::string& path, uint64_t limit, std::string* error);
    void CloseFile();

    void Add(LogEntry entry);
    void Record(double t, const uint8_t* frame, uint32_t length);  // a request the slave parsed
    std::vector<LogEntry> Entries() const;
    std::vector<Request> Requests() const;
    void Clear();

private:
    mutable std::mutex mu_;
    std::vector<LogEntry> log_;
    std::vector<Request> requests_;
    FILE* file_ = nullptr;
    std::string path_;
    uint64_t limit_ = 0;
    uint64_t fileBytes_ = 0;
    void Rotate();  // mu_ held
};

}  // namespace sim
