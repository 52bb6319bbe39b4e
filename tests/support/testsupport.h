#pragma once
// Test harness: a private database per test case on the test server(s),
// a temporary application folder; modal windows are answered with modal.h.
#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>
#include <memory>

class QProcessEnvironment;
class QWidget;

namespace zuvtest {

// A named child of a window or dialog; a missing one stops the test program
// at once, naming it, rather than crashing it further on.
template <class T>
T *child(QObject *parent, const char *name)
{
    T *found = parent->findChild<T *>(QLatin1String(name));
    if (!found)
        qFatal("no widget %s", name);
    return found;
}

struct ServerInfo {
    QString host;
    int port = 0;
    QString user;
    QString password;
    bool valid() const { return port > 0; }
};

// Server 0 is the main test server (global database); server 1 the second
// one the test script starts (a till's local database).
ServerInfo server(int index = 0);

// Opens a connection of the calling thread named connectionName to database
// dbName on a test server, in utf8mb4 like the programs' connections.
QSqlDatabase openConnection(const ServerInfo &server, const QString &dbName, const QString &connectionName,
                            const QString &connectOptions = QString());

// Rows of a SELECT as "a|b|c" lines, NULL shown as "NULL"; one "ERROR ..."
// line when the statement fails.
QStringList rowsOf(const QSqlDatabase &db, const QString &sql);
// The first column of a SELECT's rows, NULL shown as "NULL"; one "<error: ...>"
// line when the statement fails.
QStringList columnOf(const QSqlDatabase &db, const QString &sql);

// The write statements (INSERT, UPDATE, DELETE, REPLACE, also their
// multi-table and SELECT forms, prepared or not) this connection's session
// has run so far, by the server's own counters; -1 when they cannot be read.
qint64 writeStatements(const QSqlDatabase &db);

// A program's side of a test that needs the other program (the two have
// classes of one name and never share a binary) runs as a helper program
// beside the tests. It is given its databases in the environment:
// PREFIX_HOST, PREFIX_PORT, PREFIX_USER, PREFIX_PASSWORD and PREFIX_DB.
void giveDatabase(QProcessEnvironment *env, const QString &prefix, const ServerInfo &server, const QString &dbName);
// In the helper: opens the database given under prefix, in utf8mb4, with the
// driver's connect options when given; a closed connection and *error when
// it cannot.
QSqlDatabase openGivenDatabase(const QString &prefix, const QString &connectionName, QString *error,
                               const QString &connectOptions = QString());
// Runs the helper program of the tests' folder; its standard output, trimmed.
// *ok when it ended with exit code 0; its error output goes to the test's.
QString runHelper(const QString &program, const QStringList &args, const QProcessEnvironment &env, bool *ok,
                  int timeoutMs = 120000);
// Runs the till's copy steps (the helper till-copy; steps as it lists them)
// from the global database into a till's local one; what it printed.
class TestDatabase;
QString tillCopy(const TestDatabase &global, const TestDatabase &local, const QStringList &steps, bool *ok);

// Creates a fresh database on the test server and opens a connection to it;
// the destructor closes every connection it opened and drops the database.
class TestDatabase
{
public:
    explicit TestDatabase(const QString &connectionName = QString(), int serverIndex = 0);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    bool isOpen() const { return m_db.isOpen(); }
    QString error() const { return m_error; }
    QSqlDatabase db() const { return m_db; }
    QSqlDatabase *dbPtr() { return &m_db; }
    QString name() const { return m_name; }
    QString connectionName() const { return m_connection; }
    const ServerInfo &serverInfo() const { return m_server; }

    // A further connection to the same database (another "instance"), with
    // the driver's connect options when given; opened in utf8mb4 like the code's.
    QSqlDatabase openExtra(const QString &connectionName, const QString &connectOptions = QString());
    // Runs statements separated by ";\n"; false and error() on the first failure.
    bool exec(const QString &sql);
    // First column of the first row, or an invalid QVariant.
    QVariant scalar(const QString &sql);
    // Rows of a statement, each row's columns joined by "|" (NULL as "NULL");
    // a failure gives the one row "error: " + the server's text.
    QStringList rows(const QString &sql);

private:
    ServerInfo m_server;
    QString m_name;
    QString m_connection;
    QStringList m_extra;
    QSqlDatabase m_db;
    QString m_error;
};

// A temporary application folder (removed afterwards).
class TempAppDir
{
public:
    TempAppDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Copies the password library of the build into the folder.
    bool installCloak();
    // Copies an arbitrary file of the build's application folder.
    bool installFromApp(const QString &relativePath);
    QString iniPath() const { return filePath("ZUV.ini"); }

private:
    QTemporaryDir m_dir;
};

// The value below which p percent of the samples lie (p50 is the median).
qint64 percentile(QList<qint64> samples, int p);

// The build's application folder.
QString buildAppDir();


// What a program wrote into its application folder that the list of the
// files it writes for itself (OwnFiles) does not name: every entry of
// folder, and of its sub-folders, but those the test placed there (names
// or "folder/name"; a placed folder with all it holds) and the names of the
// list. Empty when the program kept to the list.
QStringList unlistedFiles(const QString &folder, const QStringList &placed);

// Runs a window's own modal loop (`exec`): `script` runs once the window is
// shown, then the window is closed with done(7) if still open. Returns what
// `exec` returned.
template <class Window>
int runShown(Window &w, const std::function<void()> &script, const std::function<int()> &exec)
{
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &w, [&] {
        if (!w.isVisible())
            return;
        poll.stop();
        if (script)
            script();
        if (w.isVisible())
            w.done(7);
    });
    poll.start();
    return exec();
}

// Installed in every GUI test program: a modal box that stays unanswered for
// ZUV_TEST_BOX_GRACE_MS (3 s) on the clock and in the program's own turns of
// its event loop (which lag the clock on a busy machine) fails the running
// test with its text and is closed.
void installBoxGuard();

} // namespace zuvtest
