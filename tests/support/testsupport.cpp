/*
 * Sets up and tears down what the tests need around a MySQL test server: per-test databases with
 * unique names, extra connections, child processes handed a database through environment
 * variables, and readers of query results. The server's address and login come from ZUV_TEST_DB*
 * environment variables. A TestDatabase creates its database over a short-lived admin connection,
 * opens its own connection on it, and on destruction drops the database and removes every
 * connection it registered. Helpers for app folders and percentiles follow, and a guard, started
 * with the application, fails a test that leaves a modal box unanswered.
 */
#include "testsupport.h"

#include "dbcharset.h"
#include "ownfiles.h"

#include <QApplication>
#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLatin1String>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QStringLiteral>
#include <QTest>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <algorithm>

#ifndef ZUV_BUILD_APP_DIR
#error "ZUV_BUILD_APP_DIR must be defined by the build"
#endif

namespace zuvtest {

namespace {
// In seconds, written as server-wide settings, so they hold for every later session on that
// server, not only this test's.
const int kRowLockWaitS = 5;
const int kTableLockWaitS = 15;

// A connection (not opened) to the server, on database dbName when one is named.
QSqlDatabase addConnection(const ServerInfo &server, const QString &connectionName, const QString &dbName = QString())
{
    // Registered under connectionName but not opened; an empty dbName leaves the database
    // unchosen.
    QSqlDatabase d = QSqlDatabase::addDatabase("QMYSQL", connectionName);
    d.setHostName(server.host);
    d.setPort(server.port);
    d.setUserName(server.user);
    d.setPassword(server.password);
    d.setDatabaseName(dbName);
    return d;
}
} // namespace

ServerInfo server(int index)
{
    // Index 0 reads ZUV_TEST_DB_HOST and so on, index 1 reads ZUV_TEST_DB2_HOST; an unset port
    // reads as 0.
    const QString prefix = index == 0 ? QStringLiteral("ZUV_TEST_DB_") : QStringLiteral("ZUV_TEST_DB%1_").arg(index + 1);
    ServerInfo s;
    s.host = qEnvironmentVariable((prefix + "HOST").toLatin1().constData(), "127.0.0.1");
    s.port = qEnvironmentVariableIntValue((prefix + "PORT").toLatin1().constData());
    s.user = qEnvironmentVariable((prefix + "USER").toLatin1().constData(), "zuv");
    s.password = qEnvironmentVariable((prefix + "PASSWORD").toLatin1().constData(), "zuv");
    return s;
}

static QString uniqueSuffix()
{
    static QAtomicInt counter;
    // Example: "4321_0_583920". The process id separates concurrent test programs, the counter
    // separates databases within one, and the random part makes a reused process id unlikely to
    // meet a database left by an earlier run.
    return QString("%1_%2_%3")
        .arg(QCoreApplication::applicationPid())
        .arg(counter.fetchAndAddRelaxed(1))
        .arg(QRandomGenerator::global()->bounded(1000000));
}

TestDatabase::TestDatabase(const QString &connectionName, int serverIndex)
    : m_server(server(serverIndex))
{
    m_name = "zt_" + uniqueSuffix();
    m_connection = connectionName.isEmpty() ? "test_" + m_name : connectionName;
    // m_name is already set, so the destructor's own validity check is what keeps it from reaching
    // an unconfigured server.
    if (!m_server.valid()) {
        m_error = QString("test server %1 is not configured (ZUV_TEST_DB*_PORT); run the tests through scripts/test.sh")
                      .arg(serverIndex);
        return;
    }
    {
        const QString admin = "admin_" + m_name;
        QSqlDatabase a = addConnection(m_server, admin);
        if (!a.open()) {
            m_error = "cannot reach the test server: " + a.lastError().text();
        } else {
            QSqlQuery q(a);
            // A transaction or table lock left open by a fault makes the next
            // step fail within seconds instead of hanging the test. Sessions
            // opened from now on (the code's own ones too) take these.
            if (!q.exec(QString("SET GLOBAL innodb_lock_wait_timeout=%1, lock_wait_timeout=%2")
                            .arg(kRowLockWaitS).arg(kTableLockWaitS)))
                m_error = "cannot set the lock-wait time-outs: " + q.lastError().text();
            else if (!q.exec("CREATE DATABASE `" + m_name + "` CHARACTER SET utf8mb4"))
                m_error = "cannot create the test database: " + q.lastError().text();
            a.close();
        }
    }
    QSqlDatabase::removeDatabase("admin_" + m_name);
    if (!m_error.isEmpty())
        return;
    // Registered under m_connection only after the database exists; m_error is left empty on
    // success.
    m_db = addConnection(m_server, m_connection, m_name);
    QString error;
    if (!DbCharset::open(m_db, &error))
        m_error = "cannot open the test database: " + error;
}

TestDatabase::~TestDatabase()
{
    if (m_server.valid() && !m_name.isEmpty()) {
        const QString admin = "drop_" + m_name;
        {
            QSqlDatabase a = addConnection(m_server, admin);
            if (a.open()) {
                QSqlQuery q(a);
                // Its own admin connection, named apart from the one the constructor used; a
                // failed open just leaves the database behind.
                q.exec("DROP DATABASE IF EXISTS `" + m_name + "`");
                a.close();
            }
        }
        QSqlDatabase::removeDatabase(admin);
    }
    for (const QString &c : qAsConst(m_extra)) {
        QSqlDatabase::database(c, false).close();
        QSqlDatabase::removeDatabase(c);
    }
    if (!m_connection.isEmpty() && QSqlDatabase::contains(m_connection)) {
        m_db.close();
        // The member handle is reset first, so no copy remains when the connection is removed.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
    }
}

QSqlDatabase openConnection(const ServerInfo &server, const QString &dbName, const QString &connectionName,
                            const QString &connectOptions)
{
    QSqlDatabase d = addConnection(server, connectionName, dbName);
    d.setConnectOptions(connectOptions);
    // The outcome is not returned; the caller sees it through the handle, for example isOpen().
    DbCharset::open(d);
    return d;
}

// Writes prefix_HOST, _PORT, _USER, _PASSWORD and _DB, the same names openGivenDatabase reads in
// the child process.
void giveDatabase(QProcessEnvironment *env, const QString &prefix, const ServerInfo &server, const QString &dbName)
{
    env->insert(prefix + "_HOST", server.host);
    env->insert(prefix + "_PORT", QString::number(server.port));
    env->insert(prefix + "_USER", server.user);
    env->insert(prefix + "_PASSWORD", server.password);
    env->insert(prefix + "_DB", dbName);
}

QSqlDatabase openGivenDatabase(const QString &prefix, const QString &connectionName, QString *error,
                               const QString &connectOptions)
{
    const ServerInfo given{qEnvironmentVariable(qPrintable(prefix + "_HOST")),
                           qEnvironmentVariableIntValue(qPrintable(prefix + "_PORT")),
                           qEnvironmentVariable(qPrintable(prefix + "_USER")),
                           qEnvironmentVariable(qPrintable(prefix + "_PASSWORD"))};
    QSqlDatabase d = addConnection(given, connectionName, qEnvironmentVariable(qPrintable(prefix + "_DB")));
    d.setConnectOptions(connectOptions);
    DbCharset::open(d, error);
    return d;
}

QString runHelper(const QString &program, const QStringList &args, const QProcessEnvironment &env, bool *ok,
                  int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper is looked for next to the test program; its standard error goes to the test's
    // own.
    p.start(QCoreApplication::applicationDirPath() + "/" + program, args);
    *ok = p.waitForFinished(timeoutMs) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    // ok needs a finish within the time limit, a normal exit and code 0; the trimmed standard
    // output is returned either way.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QString tillCopy(const TestDatabase &global, const TestDatabase &local, const QStringList &steps, bool *ok)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    giveDatabase(&env, "ZUV_GLOBAL", global.serverInfo(), global.name());
    giveDatabase(&env, "ZUV_LOCAL", local.serverInfo(), local.name());
    // steps become the helper's arguments; the two databases reach it under the ZUV_GLOBAL and
    // ZUV_LOCAL prefixes.
    return runHelper("till-copy", steps, env, ok);
}

namespace {

// Rows of sql, their columns (or only the first) joined by "|" with NULL
// spelled out; a failure gives the one row failPrefix + error + failSuffix.
QStringList readRows(const QSqlDatabase &db, const QString &sql, bool firstOnly, const QString &failPrefix,
                     const QString &failSuffix)
{
    QStringList out;
    QSqlQuery q(db);
    if (!q.exec(sql))
        return {failPrefix + q.lastError().text() + failSuffix};
    while (q.next()) {
        QStringList cells;
        const int columns = firstOnly ? 1 : q.record().count();
        for (int i = 0; i < columns; ++i)
            cells << (q.value(i).isNull() ? QString("NULL") : q.value(i).toString());
        out << cells.join('|');
    }
    return out;
}

} // namespace

QStringList rowsOf(const QSqlDatabase &db, const QString &sql)
{
    return readRows(db, sql, false, "ERROR ", " in " + sql);
}

QStringList columnOf(const QSqlDatabase &db, const QString &sql)
{
    return readRows(db, sql, true, "<error: ", ">");
}

qint64 writeStatements(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    // Counts only the session of db; the sum is taken from the Value column, and callers compare
    // it before and after an action. -1 when the status cannot be read.
    if (!q.exec("SHOW SESSION STATUS WHERE Variable_name IN ('Com_insert','Com_insert_select','Com_update',"
                "'Com_update_multi','Com_delete','Com_delete_multi','Com_replace','Com_replace_select')"))
        return -1;
    qint64 sum = 0;
    while (q.next())
        sum += q.value(1).toLongLong();
    return sum;
}

QSqlDatabase TestDatabase::openExtra(const QString &connectionName, const QString &connectOptions)
{
    // Recorded so that the destructor closes and removes it.
    m_extra << connectionName;
    return openConnection(m_server, m_name, connectionName, connectOptions);
}

bool TestDatabase::exec(const QString &sql)
{
    // Splits at each semicolon that ends a line, even one inside a quoted string. Stops at the
    // first failure, leaving earlier statements applied.
    const QStringList parts = sql.split(";\n", Qt::SkipEmptyParts);
    for (const QString &p : parts) {
        if (p.trimmed().isEmpty())
            continue;
        QSqlQuery q(m_db);
        if (!q.exec(p)) {
            m_error = p + "\n" + q.lastError().text();
            return false;
        }
    }
    return true;
}

QVariant TestDatabase::scalar(const QString &sql)
{
    QSqlQuery q(m_db);
    // A query that returns no row also lands here, with an error text that may be empty.
    if (!q.exec(sql) || !q.next()) {
        m_error = sql + "\n" + q.lastError().text();
        return QVariant();
    }
    return q.value(0);
}

TempAppDir::TempAppDir() = default;

QString buildAppDir()
{
    // Fixed when the tests are built.
    return QStringLiteral(ZUV_BUILD_APP_DIR);
}

QStringList unlistedFiles(const QString &folder, const QStringList &placed)
{
    QStringList out;
    const QDir::Filters all = QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System;
    // Only one level down: a top entry named in placed is skipped whole, folder or not, and
    // symbolic links are reported rather than followed. Example: with placed holding
    // printer/a.conf, a folder printer/ that also holds b.conf gives "printer/b.conf".
    for (const QFileInfo &top : QDir(folder).entryInfoList(all, QDir::Name)) {
        const QString name = top.fileName();
        if (placed.contains(name) || OwnFiles::ownName(name))
            continue;
        if (top.isSymLink() || !top.isDir()) {
            out << name;
            continue;
        }
        // A folder of the programs' (printer/, weight/): only what the list names.
        for (const QFileInfo &sub : QDir(top.filePath()).entryInfoList(all, QDir::Name)) {
            const QString path = name + '/' + sub.fileName();
            if (!placed.contains(path) && !OwnFiles::ownName(sub.fileName()))
                out << path;
        }
    }
    return out;
}

bool TempAppDir::installFromApp(const QString &relativePath)
{
    const QString dst = filePath(relativePath);
    QDir().mkpath(QFileInfo(dst).absolutePath());
    // QFile::copy does not overwrite, so an older copy is removed first; mkpath makes any
    // subfolders of relativePath.
    QFile::remove(dst);
    return QFile::copy(QDir(buildAppDir()).filePath(relativePath), dst);
}

bool TempAppDir::installCloak()
{
    return installFromApp("libcloak.so");
}

QStringList TestDatabase::rows(const QString &sql)
{
    return readRows(m_db, sql, false, "error: ", QString());
}

qint64 percentile(QList<qint64> samples, int p)
{
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // Example: ten samples with p 90 give index 9, the largest; p 50 gives index 5, the sixth; p
    // 100 is clamped to the last.
    return samples.at(std::min<int>(samples.size() - 1, samples.size() * p / 100));
}

// ---------------------------------------------------------------- box guard

namespace {

QString describeModal(QWidget *w)
{
    if (auto *box = qobject_cast<QMessageBox *>(w))
        return QString("\"%1\": %2").arg(box->windowTitle(), box->text());
    QStringList labels;
    for (QLabel *l : w->findChildren<QLabel *>())
        if (l->isVisible() && !l->text().isEmpty())
            labels << l->text();
    // Boxes other than message boxes are told by class, title and their visible labels' texts.
    return QString("%1 \"%2\" %3").arg(QLatin1String(w->metaObject()->className()), w->windowTitle(),
                                       labels.join(" | "));
}

void closeModal(QWidget *w)
{
    if (auto *box = qobject_cast<QMessageBox *>(w)) {
        // The escape button, else the default one, else the first: whichever answers the box.
        QAbstractButton *b = box->escapeButton();
        if (!b)
            b = box->defaultButton();
        if (!b && !box->buttons().isEmpty())
            b = box->buttons().first();
        if (b) {
            b->click();
            return;
        }
    }
    if (auto *d = qobject_cast<QDialog *>(w))
        d->reject();
    else
        w->close();
}

} // namespace

// A modal box nobody answers would hang the test until its time limit: one
// that stays up longer than any test's own answering takes fails the running
// test, naming its text, and is closed. Its time is counted twice: on the
// clock, and in the guard's own turns of the event loop (one each tick while
// the program gets the processor). A box nobody answers fails once both
// passed the grace, on an idle machine as soon as the clock did; on a busy
// one, where the program waits for the processor and its turns lag the
// clock, the answer a test armed comes in one of those turns.
void installBoxGuard()
{
    // Only a GUI application can show modal boxes.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    const int graceMs = qEnvironmentVariableIsSet("ZUV_TEST_BOX_GRACE_MS")
                            ? qEnvironmentVariableIntValue("ZUV_TEST_BOX_GRACE_MS")
                            : 3000;
    constexpr int kTickMs = 100;
    auto *timer = new QTimer(QCoreApplication::instance());
    auto seen = std::make_shared<QPointer<QWidget>>();
    auto since = std::make_shared<qint64>(0);
    auto turns = std::make_shared<qint64>(0);
    // seen, since and turns live in shared pointers kept by the lambda, so they last as long as
    // the timer connection.
    QObject::connect(timer, &QTimer::timeout, [seen, since, turns, graceMs] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            w = QApplication::activePopupWidget();
        if (!w || !w->isVisible()) {
            *seen = nullptr;
            return;
        }
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // A new box restarts both counts; its first tick only records it.
        if (w != seen->data()) {
            *seen = w;
            *since = now;
            *turns = 0;
            return;
        }
        ++*turns;
        // Example: with the default grace of 3000 ms and 100 ms ticks, a box fails only after 30
        // turns and 3000 ms on the clock.
        if (now - *since < graceMs || *turns * kTickMs < graceMs)
            return;
        *seen = nullptr;
        const QString text = "unexpected modal box left unanswered: " + describeModal(w);
        qWarning("%s", qPrintable(text));
        QTest::qFail(qPrintable(text), __FILE__, __LINE__);
        closeModal(w);
    });
    timer->start(kTickMs);
}

} // namespace zuvtest

static void zuvInstallBoxGuard()
{
    zuvtest::installBoxGuard();
}
// Runs as each QCoreApplication is constructed, so every test program gets the guard without
// calling it.
Q_COREAPP_STARTUP_FUNCTION(zuvInstallBoxGuard)
