#pragma once

// The engine's inside: the thread that owns the libcurl multi handle, and the
// link between a transfer object (in its starter's thread) and its job (on the
// engine thread). Only TransferEngine.cpp includes this.

#include "net/TransferEngine.h"

#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace NTransferDetail {

class TInbox;

// Shared by a TTransfer and its job. The engine thread reports through it; the
// transfer object may go away at any time, so every report takes the mutex
// and goes to the owner only while there is one.
struct TLink {
    TLink(quint64 Id_, quint64 GroupId_, std::weak_ptr<TInbox> Inbox_)
        : Id(Id_), GroupId(GroupId_), Inbox(std::move(Inbox_)) {}

    const quint64 Id;
    const quint64 GroupId;
    const std::weak_ptr<TInbox> Inbox;

    std::mutex Mutex;
    TTransfer* Owner = nullptr; // guarded by Mutex

    // The latest progress, read by the owner when the one posted report arrives:
    // a fast transfer sends as many reports as the owner's thread takes, not one a piece.
    std::atomic<qint64> Done{0};
    std::atomic<qint64> Expected{-1};
    std::atomic<bool> ProgressPosted{false};

    void Attach(TTransfer* Transfer);
    void Detach();
    void RequestCancel();

    void PostStarted();
    void PostRetrying(int Attempt, const QString& Reason, qint64 DelayMs);
    void PostProgress(qint64 Done_, qint64 Expected_);
    void PostFinished(TTransferResult Result);
};

struct TJob;

// Commands from any thread to the engine thread.
struct TCommand {
    enum TType { Add, Cancel, CancelGroup, Reconsider };
    TType Type = Reconsider;
    quint64 Id = 0;
    std::unique_ptr<TJob> Job;
};

class TInbox {
  public:
    // False when the engine is going away (the command is dropped).
    bool Push(TCommand Command);
    std::vector<TCommand> Take();
    // Changes whenever a cancel arrives, so that a running transfer can ask
    // cheaply whether one may concern it before it writes more.
    quint64 CancelEpoch() const { return FCancelEpoch.load(); }
    bool CancelPending(quint64 Id, quint64 GroupId);
    void Open(void* Multi);
    void Close();

  private:
    std::mutex FMutex;
    std::vector<TCommand> FCommands;
    void* FMulti = nullptr; // CURLM*, woken after each push
    bool FClosed = false;
    std::atomic<quint64> FCancelEpoch{0};
};

class TWorker {
  public:
    explicit TWorker(TTransferEngineOptions Options);
    ~TWorker();

    std::shared_ptr<TLink> NewLink(quint64 GroupId);
    // Hands the request to the engine thread; false when the engine is going away.
    bool Submit(std::shared_ptr<TLink> Link, TTransferRequest Request);
    void CancelGroup(quint64 GroupId);

    TTransferEngineOptions Options() const;
    void UpdateOptions(const std::function<void(TTransferEngineOptions&)>& Change);
    quint64 NewId() { return ++FLastId; }

  private:
    class TLoop;

    std::shared_ptr<TInbox> FInbox;
    std::atomic<quint64> FLastId{0};
    std::atomic<int> FParallel;
    mutable std::mutex FOptionsMutex;
    TTransferEngineOptions FOptions;
    std::unique_ptr<TLoop> FLoop;
    std::thread FThread;
};

} // namespace NTransferDetail
