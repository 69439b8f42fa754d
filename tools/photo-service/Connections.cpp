#include "Connections.h"

#include <utility>

namespace {

thread_local TConnection tConnection;

} // namespace

TConnection& CurrentConnection() {
    return tConnection;
}

TConnectionPool::TConnectionPool(std::size_t threads, TClosed onClosed)
    : FThreads(threads), FOnClosed(std::move(onClosed)) {}

void TConnectionPool::enqueue(std::function<void()> task) {
    // Stamped here, not when a thread takes the task: a connection that waits
    // for a free thread has been open all that time.
    const auto opened = std::chrono::steady_clock::now();
    FThreads.enqueue([this, task = std::move(task), opened] {
        tConnection = TConnection{opened, 0};
        task();
        if (FOnClosed)
            FOnClosed(tConnection);
        tConnection = TConnection{};
    });
}

void TConnectionPool::shutdown() {
    FThreads.shutdown();
}
