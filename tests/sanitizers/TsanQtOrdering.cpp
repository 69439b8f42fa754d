// Linked into every test program of a FRAMEHAUL_TSAN build, and nowhere else.
//
// Debian's Qt is not built for ThreadSanitizer, so the order Qt guarantees
// between threads, kept by locks inside Qt's own library, goes unseen, and
// every read that relies on it would be reported as a race. Two such orders
// matter to our code, and this file states them to ThreadSanitizer:
//
//  - A worker's last writes (the end of run(), and whatever its finished()
//    signal runs on it) come before QThread::wait() returns true, or
//    isFinished() does: a release as the worker ends, an acquire on the side
//    that saw it finish.
//  - What a thread wrote before posting an event or invoking a method queued
//    comes before the receiving thread handles it: a release on one address
//    for all of them (Qt's posted-event queues are locked lists), an acquire
//    before any event is delivered (Qt's event notification callback).
//  - What a thread wrote before it handed a task to a QThreadPool (directly,
//    or through QtConcurrent::run) comes before the task runs: a release as it
//    is handed over, an acquire as the pool's thread starts it.
//
// And one way Qt starts a program upsets ThreadSanitizer itself: QProcess
// calls clone() with CLONE_VM | CLONE_VFORK, a child that runs in the parent's
// memory until it execs. ThreadSanitizer's clone() handles every clone as a
// fork and resets its bookkeeping in the child, which here is the parent's:
// after a test has started the photo service, the synchronisation of its
// threads went unseen and races were reported that were none. Such a clone is
// turned into a plain fork, as ThreadSanitizer does with vfork() itself; Qt's
// child only sets itself up and execs, and reports to its parent through a pipe.
//
// The members defined here take precedence over Qt's within the program and
// forward to Qt's own definitions, looked up once before main() so that no
// lazy initialisation adds an order of its own. Nothing shared between
// threads is touched on the way, for the same reason. Qt's calls among its own
// functions, and the order of anything else, are untouched; README.md
// ("Sanitizers") says more.

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <sanitizer/tsan_interface.h>

#include <dlfcn.h>
#include <sched.h>

#include <cstdarg>
#include <functional>
#include <cstdio>
#include <cstdlib>

namespace {

// The definition that a function defined again below stands in front of: Qt's
// for its members, ThreadSanitizer's for clone().
template <typename TFunction> TFunction QtDefinition(const char* Symbol) {
    void* address = dlsym(RTLD_NEXT, Symbol);
    if (!address) {
        std::fprintf(stderr, "TsanQtOrdering: %s is missing: %s\n", Symbol, dlerror());
        std::abort();
    }
    return reinterpret_cast<TFunction>(address);
}

const auto QtStart = QtDefinition<void (*)(QThread*, QThread::Priority)>("_ZN7QThread5startENS_8PriorityE");
const auto QtWait = QtDefinition<bool (*)(QThread*, QDeadlineTimer)>("_ZN7QThread4waitE14QDeadlineTimer");
const auto QtIsFinished = QtDefinition<bool (*)(const QThread*)>("_ZNK7QThread10isFinishedEv");
const auto QtPostEvent =
    QtDefinition<void (*)(QObject*, QEvent*, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
const auto QtInvokeMethodImpl =
    QtDefinition<bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*)>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");

const auto QtPoolStart =
    QtDefinition<void (*)(QThreadPool*, QRunnable*, int)>("_ZN11QThreadPool5startEP9QRunnablei");
const auto QtPoolStartFunction = QtDefinition<void (*)(QThreadPool*, std::function<void()>*, int)>(
    "_ZN11QThreadPool5startESt8functionIFvvEEi");

using TClone = int (*)(int (*)(void*), void*, int, void*, ...);
// ThreadSanitizer's clone(), which then calls the C library's.
const auto SanitizerClone = QtDefinition<TClone>("clone");

// Stands for the posted-event queues.
char PostedEvents;
// Stands for the thread pools' queues.
char PoolTasks;

// A pool's task, started once the pool's thread has taken what was written
// before it was handed over. It owns the task when the pool would have.
class TAcquiringTask : public QRunnable {
  public:
    explicit TAcquiringTask(QRunnable* Task) : FTask(Task), FOwned(Task->autoDelete()) {
        setAutoDelete(true);
    }
    ~TAcquiringTask() override {
        if (FOwned)
            delete FTask;
    }
    void run() override {
        __tsan_acquire(&PoolTasks);
        FTask->run();
    }

  private:
    QRunnable* FTask;
    bool FOwned;
};

// Qt calls this before it delivers any event, on the thread that receives it.
bool BeforeDelivery(void**) {
    __tsan_acquire(&PostedEvents);
    return false; // deliver it as usual
}

// Made on a worker while it emits finished(); Qt deletes the worker's deferred
// deletions after that signal and before the thread counts as finished, so the
// release comes after the last of the worker's own code that finished() ran.
class TFinishMark : public QObject {
  public:
    explicit TFinishMark(QThread* Thread) : FThread(Thread) {}
    ~TFinishMark() override { __tsan_release(FThread); }

  private:
    QThread* FThread;
};

void WatchEvents() {
    QInternal::registerCallback(QInternal::EventNotifyCallback, BeforeDelivery);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(WatchEvents)

void QThread::start(Priority priority) {
    // finished() is emitted on the worker itself, so a direct connection runs there.
    connect(
        this, &QThread::finished, this, [this] { (new TFinishMark(this))->deleteLater(); },
        Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    QtStart(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline) {
    const bool finished = QtWait(this, deadline);
    if (finished)
        __tsan_acquire(this);
    return finished;
}

bool QThread::isFinished() const {
    const bool finished = QtIsFinished(this);
    if (finished)
        __tsan_acquire(const_cast<QThread*>(this));
    return finished;
}

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority) {
    __tsan_release(&PostedEvents);
    QtPostEvent(receiver, event, priority);
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot, Qt::ConnectionType type,
                                   void* ret) {
    __tsan_release(&PostedEvents);
    return QtInvokeMethodImpl(object, slot, type, ret);
}

void QThreadPool::start(QRunnable* runnable, int priority) {
    if (!runnable)
        return QtPoolStart(this, runnable, priority);
    QRunnable* task = new TAcquiringTask(runnable);
    __tsan_release(&PoolTasks);
    QtPoolStart(this, task, priority);
}

void QThreadPool::start(std::function<void()> functionToRun, int priority) {
    // The std::function goes by value, that is by address under the C++ ABI.
    std::function<void()> task = [function = std::move(functionToRun)] {
        __tsan_acquire(&PoolTasks);
        function();
    };
    __tsan_release(&PoolTasks); // after the task itself was made
    QtPoolStartFunction(this, &task, priority);
}

extern "C" int clone(int (*Function)(void*), void* Stack, int Flags, void* Argument, ...) {
    va_list rest;
    va_start(rest, Argument);
    void* parentTid = va_arg(rest, void*);
    void* tls = va_arg(rest, void*);
    void* childTid = va_arg(rest, void*);
    va_end(rest);
    constexpr int VforkFlags = CLONE_VM | CLONE_VFORK;
    if ((Flags & VforkFlags) == VforkFlags && !(Flags & CLONE_THREAD))
        Flags &= ~VforkFlags;
    return SanitizerClone(Function, Stack, Flags, Argument, parentTid, tls, childTid);
}
