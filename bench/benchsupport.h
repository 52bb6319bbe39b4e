#pragma once
// Shared by the back office's benchmarks: a fresh database with the global
// schema and its seed rows, and the median of repeated timings.
#include <QList>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "benchdb.h"
#include "globaldb.h"
#include "testsupport.h"

namespace zuvbench {

// The benchmark's own database with the global schema and its seed rows (as
// a new chain gets them), the statements of `fill` run on it, and a
// logged-in user; ok is false, said on stderr, when the test server gives no
// database or a statement fails.
struct GlobalBench : GlobalDb {
    bool ok = false;
    explicit GlobalBench(const QStringList &fill = {})
    {
        ok = zuvtest::setUpOrSay(*this);
        for (const QString &sql : fill)
            ok = ok && execAll(db, sql);
    }
};

// Shop groups 2 to 11 and `shops` shops spread over them.
inline QStringList shopsFill(int shops)
{
    return {"INSERT INTO group_shop(id,name) SELECT seq, CONCAT('Група ', seq) FROM seq_2_to_11",
            QString("INSERT INTO shops(id,address,group_shop,day_update,block) SELECT seq, CONCAT('Магазин ', seq), "
                    "2 + seq MOD 10, 1, 0 FROM seq_1_to_%1").arg(shops)};
}

// The baseline: milliseconds to run statement and read every row's first
// `columns` values as text. Exits when the rows are not the expected count.
inline qint64 bareIteration(QSqlDatabase &db, const QString &statement, int columns, int expected)
{
    QElapsedTimer t;
    t.start();
    QSqlQuery q(db);
    q.prepare(statement);
    q.exec();
    int n = 0;
    qint64 chars = 0;
    while (q.next()) {
        for (int i = 0; i < columns; ++i)
            chars += q.value(i).toString().size();
        ++n;
    }
    const qint64 ms = t.elapsed();
    if (n != expected || chars == 0) {
        std::fprintf(stderr, "bare: %d rows, %d expected\n", n, expected);
        std::exit(1);
    }
    return ms;
}

inline qint64 median(QList<qint64> v)
{
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

} // namespace zuvbench
