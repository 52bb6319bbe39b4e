#pragma once
// Signals sent over and over to one thread, as a process's own children or
// timers send them, for the tests of waits that must outlast an interrupted
// system call.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zuvtest {

// While it lives, the thread that made it gets SIGUSR1 every 10 ms, handled
// (counted) and with SA_RESTART, so that only the calls never restarted
// (poll() among them) see EINTR.
class SignalPester
{
public:
    SignalPester() : m_target(pthread_self())
    {
        struct sigaction handler = {};
        handler.sa_handler = &SignalPester::count;
        handler.sa_flags = SA_RESTART;
        sigemptyset(&handler.sa_mask);
        sigaction(SIGUSR1, &handler, &m_old);
        counter().store(0);
        m_sender = std::thread([this] {
            while (!m_done.load()) {
                pthread_kill(m_target, SIGUSR1);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~SignalPester() { stop(); }
    SignalPester(const SignalPester &) = delete;
    SignalPester &operator=(const SignalPester &) = delete;

    // Ends the signals; how many the thread handled (the fault landed).
    int stop()
    {
        if (m_sender.joinable()) {
            m_done.store(true);
            m_sender.join();
            sigaction(SIGUSR1, &m_old, nullptr);
        }
        return counter().load();
    }

private:
    static std::atomic<int> &counter()
    {
        static std::atomic<int> n{0};
        return n;
    }
    static void count(int) { counter().fetch_add(1); }

    pthread_t m_target;
    struct sigaction m_old = {};
    std::atomic<bool> m_done{false};
    std::thread m_sender;
};

} // namespace zuvtest
