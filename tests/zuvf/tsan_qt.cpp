// Linked into the tests that run under ThreadSanitizer. Qt 5 as the system
// ships it is not instrumented: QMutex is built on raw futexes, so neither a
// QMutex nor the hand-over of a posted event is seen by the checker. The
// calls our code makes into Qt for these are interposed here to tell it;
// what remains are races inside Qt's own guarded data, suppressed by name.
#include <QCoreApplication>
#include <QEvent>
#include <QMutex>

#include <dlfcn.h>

extern "C" {
void __tsan_acquire(void *addr);
void __tsan_release(void *addr);
void __tsan_ignore_thread_begin();
void __tsan_ignore_thread_end();

const char *__tsan_default_suppressions()
{
    return
        // Posted events dropped with their receiver.
        "race:QCoreApplication::removePostedEvents\n"
        // A future's wait condition goes with the last reference to it;
        // the references are counted with atomics inside Qt.
        "race:QWaitCondition::~QWaitCondition\n"
        // A contended QReadWriteLock (the connection list's) takes its wait
        // conditions from a free list that Qt shares out between threads
        // with its own atomics: made on one thread, woken on another.
        "race:QWaitCondition::QWaitCondition\n"
        // The global thread pool's teardown at exit.
        "race:QThreadPoolPrivate::reset\n"
        // The test runner's own watchdog thread.
        "called_from_lib:libQt5Test.so.5\n"
        // glibc's time-zone state is guarded by a lock of its own.
        "race:tzset_internal\n"
        // GLib (the event dispatcher's) hands its memory blocks between
        // threads under its own locks, which the checker cannot see.
        "called_from_lib:libglib-2.0.so.0\n";
}
}

namespace {

template <typename Fn>
Fn real(const char *symbol)
{
    Fn fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, symbol));
    if (!fn)
        qFatal("tsan_qt: %s not found", symbol);
    return fn;
}

} // namespace

void QMutex::lock()
{
    static const auto fn = real<void (*)(QMutex *)>("_ZN6QMutex4lockEv");
    fn(this);
    __tsan_acquire(this);
}

bool QMutex::tryLock(int timeout)
{
    static const auto fn = real<bool (*)(QMutex *, int)>("_ZN6QMutex7tryLockEi");
    const bool locked = fn(this, timeout);
    if (locked)
        __tsan_acquire(this);
    return locked;
}

void QMutex::unlock() noexcept
{
    static const auto fn = real<void (*)(QMutex *)>("_ZN6QMutex6unlockEv");
    __tsan_release(this);
    fn(this);
}

// Every posted event is released by the posting thread. Qt's posted-event
// list is guarded by a mutex of Qt's own: what the poster does inside Qt is
// not recorded.
void QCoreApplication::postEvent(QObject *receiver, QEvent *event, int priority)
{
    static const auto fn = real<void (*)(QObject *, QEvent *, int)>("_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    __tsan_release(event);
    __tsan_ignore_thread_begin();
    fn(receiver, event, priority);
    __tsan_ignore_thread_end();
}

namespace {

// The receiving thread acquires each event before anyone looks at it.
class AcquirePostedEvents : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *e) override
    {
        __tsan_acquire(e);
        return false;
    }
};

void installAcquire()
{
    QCoreApplication::instance()->installEventFilter(new AcquirePostedEvents);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installAcquire)
