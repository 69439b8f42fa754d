#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>

// What the service knows of the connection a request came on. The server
// serves each connection from start to end on one worker thread, so the
// handlers find it in a thread-local variable.
struct TConnection {
    std::chrono::steady_clock::time_point Opened; // when the server accepted it
    int Requests = 0;                             // requests seen on it, control requests aside
};

// The connection the calling worker thread serves; only meaningful inside a
// request handler run by a TConnectionPool.
TConnection& CurrentConnection();

// The server's worker threads. Each task it gets is one accepted connection,
// served until it closes; the pool gives every task a fresh TConnection and
// reports it when the connection has closed.
class TConnectionPool : public httplib::TaskQueue {
  public:
    using TClosed = std::function<void(const TConnection&)>;

    TConnectionPool(std::size_t threads, TClosed onClosed);

    void enqueue(std::function<void()> task) override;
    void shutdown() override;

  private:
    httplib::ThreadPool FThreads;
    TClosed FOnClosed;
};
