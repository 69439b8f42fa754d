// photo-service [--port N] [--photos N] [--seed S] [--fault QUERY]... [--rtt-ms N]
//               [--original-bytes N] [--tls-cert FILE --tls-key FILE]
// Answers the photo service's search requests and serves its images on
// 127.0.0.1 only. The first line written is "listening on http://127.0.0.1:PORT"
// (https with a certificate).
#include "Connections.h"
#include "PhotoService.h"

#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Enough threads for every connection a client keeps open: each open
// connection holds one for as long as it stays open.
const std::size_t kWorkerThreads = 64;
const std::size_t kRequestsPerConnection = 1000;
const time_t kKeepAliveSeconds = 30;

[[noreturn]] void Usage(const char* message) {
    if (message)
        std::cerr << "photo-service: " << message << "\n";
    std::cerr << "usage: photo-service [--port N] [--photos N] [--seed S] [--fault QUERY]... [--rtt-ms N]\n"
                 "                     [--original-bytes N] [--tls-cert FILE --tls-key FILE]\n"
                 "  --port 0 picks a free port (default 8765); --photos defaults to 5000, --seed to 1.\n"
                 "  --fault takes the query of /_control/fault, e.g. \"name=slow&delay_ms=3000\".\n"
                 "  --rtt-ms makes every answer start a round trip of N ms after its request, and a new\n"
                 "  connection's first request wait one more (two with TLS) for the handshake.\n"
                 "  --original-bytes pads every original picture to N bytes.\n"
                 "  --tls-cert and --tls-key (PEM files) serve HTTPS instead of HTTP.\n";
    std::exit(message ? 2 : 0);
}

long long ParseNumber(const char* text, long long low, long long high, const char* what) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (!*text || *end || value < low || value > high)
        Usage((std::string("bad value for ") + what).c_str());
    return value;
}

} // namespace

int main(int argc, char** argv) {
    long long port = 8765;
    long long photos = 5000;
    unsigned long long seed = 1;
    long long rttMs = 0;
    long long originalBytes = 0;
    std::string tlsCert;
    std::string tlsKey;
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
            seed = static_cast<unsigned long long>(ParseNumber(value, 0, 2147483647LL, "--seed"));
        else if (option == "--fault")
            faults.push_back(value);
        else if (option == "--rtt-ms")
            rttMs = ParseNumber(value, 0, 60000, "--rtt-ms");
        else if (option == "--original-bytes")
            originalBytes = ParseNumber(value, 0, 1LL << 40, "--original-bytes");
        else if (option == "--tls-cert")
            tlsCert = value;
        else if (option == "--tls-key")
            tlsKey = value;
        else
            Usage(("unknown option " + option).c_str());
    }
    if (tlsCert.empty() != tlsKey.empty())
        Usage("--tls-cert and --tls-key go together");
    const bool tls = !tlsCert.empty();

    TPhotoService service(seed, static_cast<int>(photos));
    for (const std::string& fault : faults) {
        std::string error;
        if (!service.AddFault(ParseQuery(fault), error))
            Usage(error.c_str());
    }
    service.SetRoundTrip(static_cast<int>(rttMs), tls ? 2 : 1);
    service.SetOriginalBytes(static_cast<std::uint64_t>(originalBytes));

    // A client that goes away in the middle of an answer must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    std::unique_ptr<httplib::Server> server;
    if (tls)
        server = std::make_unique<httplib::SSLServer>(tlsCert.c_str(), tlsKey.c_str());
    else
        server = std::make_unique<httplib::Server>();
    if (!server->is_valid()) {
        std::cerr << "photo-service: cannot use the certificate " << tlsCert << " with the key " << tlsKey
                  << "\n";
        return 1;
    }
    // Without TCP_NODELAY a small answer written in two pieces waits for the
    // client's delayed acknowledgement (some 40 ms) on a reused connection.
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(kRequestsPerConnection);
    server->set_keep_alive_timeout(kKeepAliveSeconds);
    // A client that reads a large original slowly must not be cut off.
    server->set_write_timeout(kKeepAliveSeconds);
    server->new_task_queue = [&service] {
        return new TConnectionPool(kWorkerThreads, [&service](const TConnection& connection) {
            service.ConnectionClosed(connection);
        });
    };
    service.Install(*server);
    const int bound =
        port == 0 ? server->bind_to_any_port("127.0.0.1")
                  : (server->bind_to_port("127.0.0.1", static_cast<int>(port)) ? static_cast<int>(port) : -1);
    if (bound <= 0) {
        std::cerr << "photo-service: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    const std::string base = std::string(tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(bound);
    service.SetBaseUrl(base);
    std::printf("listening on %s\n", base.c_str());
    std::fflush(stdout);
    return server->listen_after_bind() ? 0 : 1;
}
