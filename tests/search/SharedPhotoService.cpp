/*
 * Keeps one photo service process for the whole test program and adds two helpers around it. One
 * finds a loopback port where nothing listens. The other polls the service's request log every 10
 * ms, then either runs an action once a matching request shows up or fails the test at its
 * deadline.
 */
#include "SharedPhotoService.h"

#include <algorithm>
#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Registration runs while this file's globals are initialised, so no test has to call it.
[[maybe_unused]] const bool Registered = RegisterSharedPhotoService();

} // namespace

TPhotoServiceProcess& SharedService() {
    return SharedPhotoService();
}

int ClosedPort() {
    // Ask the system for a free port, then let it go: nothing listens there afterwards.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    // With sin_port left at 0, bind lets the system pick a free port, which getsockname reads
    // back; if either call fails the result stays 0.
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(probe);
    return port;
}

TOnServiceRequest::TOnServiceRequest(QString PathPrefix, std::function<void()> Action, int DeadlineMs)
    : FPathPrefix(std::move(PathPrefix)), FAction(std::move(Action)), FDeadline(DeadlineMs) {
    QObject::connect(&FWatch, &QTimer::timeout, [this] { Check(); });
    FWatch.start(10);
}

// Called on every timer tick: it stops the timer before failing or acting, so the failure is
// reported once and Action runs once.
void TOnServiceRequest::Check() {
    const QStringList requests = SharedService().Requests();
    const bool arrived = std::any_of(requests.begin(), requests.end(), [this](const QString& target) {
        return target.startsWith(FPathPrefix);
    });
    if (!arrived) {
        if (FDeadline.hasExpired()) {
            FWatch.stop();
            ADD_FAILURE() << "the service received no request for " << FPathPrefix.toStdString();
        }
        return;
    }
    FWatch.stop();
    FDone = true;
    FAction();
}
