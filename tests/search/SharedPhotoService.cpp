#include "SharedPhotoService.h"

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::unique_ptr<TPhotoServiceProcess> TheService;

class TServiceEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        TheService = std::make_unique<TPhotoServiceProcess>();
        TheService->Start();
    }
    void TearDown() override { TheService.reset(); }
};

[[maybe_unused]] ::testing::Environment* const Registered =
    ::testing::AddGlobalTestEnvironment(new TServiceEnvironment);

} // namespace

TPhotoServiceProcess& SharedService() {
    return *TheService;
}

int ClosedPort() {
    // Ask the system for a free port, then let it go: nothing listens there afterwards.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}
