#pragma once
// Shared by every benchmark, back office or till: statements run or said on
// stderr, the two servers of a till benchmark, the median of timings.
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "testsupport.h"

namespace zuvbench {

// Runs the statements (";\n" between several); the failed one and its error
// go to stderr.
inline bool execAll(const QSqlDatabase &db, const QString &sql)
{
    for (const QString &s : sql.split(";\n", Qt::SkipEmptyParts)) {
        QSqlQuery q(db);
        if (!q.exec(s)) {
            std::fprintf(stderr, "%s\n%s\n", qPrintable(s.left(200)), qPrintable(q.lastError().text()));
            return false;
        }
    }
    return true;
}

// The global server (0) and the till's local one (1); false, said on stderr,
// when either cannot give a database.
inline bool openServers(zuvtest::TestDatabase &global, zuvtest::TestDatabase &local)
{
    if (global.isOpen() && local.isOpen())
        return true;
    std::fprintf(stderr, "servers: %s %s\n", qPrintable(global.error()), qPrintable(local.error()));
    return false;
}

// A busy machine for as long as it lives: one spinning thread per core, so
// that the program measured shares every core with another.
class CpuLoad
{
public:
    CpuLoad()
    {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            m_threads.emplace_back([this] {
                unsigned long x = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    x = x * 6364136223846793005UL + 1442695040888963407UL;
                m_sink.store(x, std::memory_order_relaxed);
            });
    }
    ~CpuLoad()
    {
        m_stop = true;
        for (std::thread &t : m_threads)
            t.join();
    }
    CpuLoad(const CpuLoad &) = delete;
    CpuLoad &operator=(const CpuLoad &) = delete;

private:
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned long> m_sink{0};
    std::vector<std::thread> m_threads;
};

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace zuvbench
