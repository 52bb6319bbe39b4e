#pragma once
// Our fiscal register emulator (tools/fiscal-register) run as a test peer on
// a free loopback port; its journal file counts what it registered.
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

namespace zuvtest {

class RegisterEmulator
{
public:
    explicit RegisterEmulator(const QStringList &extraArgs = QStringList());
    ~RegisterEmulator();
    RegisterEmulator(const RegisterEmulator &) = delete;
    RegisterEmulator &operator=(const RegisterEmulator &) = delete;

    bool isRunning() const { return m_port != 0; }
    QString error() const { return m_error; }
    int port() const { return m_port; }

    // Sends one switch line (see the emulator's usage) and returns its answer
    // line ("OK ...", "COUNT n", ...), empty when none came.
    QString command(const QString &line);
    bool set(const QString &line) { return command(line).startsWith("OK "); }
    // Documents and reports registered so far.
    int count();
    // The journal: one object per registered document ("n", "kind", "body", "host", "drawer").
    QVector<QJsonObject> journal() const;

private:
    QString readLine(int timeoutMs);

    QTemporaryDir m_dir;
    QProcess m_proc;
    int m_port = 0;
    QString m_error;
};

} // namespace zuvtest
