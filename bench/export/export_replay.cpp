// The peer of the export benchmark: sends the requests it reads from standard input (one a
// line, in hex, without their check field) one after another through a libmodbus RTU master
// at 9600 baud 8E1, each awaiting its answer, and prints the seconds they took and their
// count. The requests are those the panel sent in its export, so both make the same
// transactions against the same paced controller.
//   usage: export_replay DEVICE < requests
#include <modbus.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: export_replay DEVICE < requests\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> requests;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::vector<uint8_t> request;
        for (unsigned byte = 0; in >> std::hex >> byte;)
            request.push_back(static_cast<uint8_t>(byte));
        if (!request.empty())
            requests.push_back(request);
    }
    modbus_t* ctx = modbus_new_rtu(argv[1], 9600, 'E', 8, 1);
    if (ctx == nullptr || modbus_connect(ctx) != 0) {
        std::fprintf(stderr, "export_replay: cannot open %s: %s\n", argv[1],
                     modbus_strerror(errno));
        return 1;
    }
    modbus_set_response_timeout(ctx, 1, 500000);
    uint8_t answer[MODBUS_RTU_MAX_ADU_LENGTH];
    const auto start = std::chrono::steady_clock::now();
    int failed = 0;
    for (const std::vector<uint8_t>& request : requests) {
        if (modbus_send_raw_request(ctx, request.data(), static_cast<int>(request.size())) < 0 ||
            modbus_receive_confirmation(ctx, answer) < 0)
            ++failed;
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("%.3f %zu %d\n", took.count(), requests.size(), failed);
    modbus_close(ctx);
    modbus_free(ctx);
    return failed == 0 ? 0 : 1;
}
