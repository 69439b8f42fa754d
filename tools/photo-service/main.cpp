// photo-service [--port N] [--photos N] [--seed S] [--fault QUERY]...
// Answers the photo service's search requests and serves its images on
// 127.0.0.1 only. The first line written is "listening on http://127.0.0.1:PORT".
#include "PhotoService.h"

#include <httplib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

[[noreturn]] void Usage(const char* message) {
    if (message)
        std::cerr << "photo-service: " << message << "\n";
    std::cerr << "usage: photo-service [--port N] [--photos N] [--seed S] [--fault QUERY]...\n"
                 "  --port 0 picks a free port (default 8765); --photos defaults to 5000, --seed to 1.\n"
                 "  --fault takes the query of /_control/fault, e.g. \"name=slow&delay_ms=3000\".\n";
    std::exit(message ? 2 : 0);
}

long ParseNumber(const char* text, long low, long high, const char* what) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!*text || *end || value < low || value > high)
        Usage((std::string("bad value for ") + what).c_str());
    return value;
}

} // namespace

int main(int argc, char** argv) {
    long port = 8765;
    long photos = 5000;
    unsigned long long seed = 1;
    std::vector<std::string> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--help" || option == "-h")
            Usage(nullptr);
        if (i + 1 >= argc)
            Usage(("missing value after " + option).c_str());
        const char* value = argv[++i];
        if (option == "--port")
            port = ParseNumber(value, 0, 65535, "--port");
        else if (option == "--photos")
            photos = ParseNumber(value, 0, 1000000, "--photos");
        else if (option == "--seed")
            seed = static_cast<unsigned long long>(ParseNumber(value, 0, 2147483647L, "--seed"));
        else if (option == "--fault")
            faults.push_back(value);
        else
            Usage(("unknown option " + option).c_str());
    }

    TPhotoService service(seed, static_cast<int>(photos));
    for (const std::string& fault : faults) {
        std::string error;
        if (!service.AddFault(ParseQuery(fault), error))
            Usage(error.c_str());
    }
    httplib::Server server;
    service.Install(server);
    const int bound =
        port == 0 ? server.bind_to_any_port("127.0.0.1")
                  : (server.bind_to_port("127.0.0.1", static_cast<int>(port)) ? static_cast<int>(port) : -1);
    if (bound <= 0) {
        std::cerr << "photo-service: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    const std::string base = "http://127.0.0.1:" + std::to_string(bound);
    service.SetBaseUrl(base);
    std::printf("listening on %s\n", base.c_str());
    std::fflush(stdout);
    return server.listen_after_bind() ? 0 : 1;
}
