#pragma once
// A private MariaDB server of scripts/dbserver.sh in a folder of its own,
// for a test whose doings would reach every database of a shared server (a
// global read lock) or that stops, kills and starts its server: it is
// stopped, killed and started again on its port, and stopped with the object.
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace zuvtest {

class DbServer
{
public:
    // script: the path of scripts/dbserver.sh.
    DbServer(QString script, QString dir) : m_script(std::move(script)), m_dir(std::move(dir)) {}
    ~DbServer() { stop(); }
    DbServer(const DbServer &) = delete;
    DbServer &operator=(const DbServer &) = delete;

    // The server looks its clients' names up and blocks an address after
    // `errors` connections broken off before their login (from its next
    // start; scripts/dbserver.sh, ZUV_DB_CONNECT_ERRORS).
    void blockAfterConnectErrors(int errors) { m_connectErrors = errors; }

    bool start()
    {
        const QString out = run({"start", m_dir, m_port ? QString::number(m_port) : QString()});
        const QRegularExpressionMatch m = QRegularExpression("ZUV_DB_PORT=(\\d+)").match(out);
        if (m.hasMatch())
            m_port = m.captured(1).toInt();
        return m.hasMatch();
    }
    void stop() { run({"stop", m_dir}); }
    void kill() { run({"kill", m_dir}); }
    int port() const { return m_port; }
    // The script's complaint at its last step.
    QString error() const { return m_error; }

private:
    QString run(QStringList args)
    {
        args.removeAll(QString());
        QProcess p;
        if (m_connectErrors > 0) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("ZUV_DB_CONNECT_ERRORS", QString::number(m_connectErrors));
            p.setProcessEnvironment(env);
        }
        p.start("bash", QStringList{m_script} + args);
        // A new server's install takes minutes on a loaded machine; the
        // bound is against a hang only.
        if (!p.waitForFinished(900000))
            p.kill();
        m_error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    QString m_script;
    QString m_dir;
    QString m_error;
    int m_port = 0;
    int m_connectErrors = 0;
};

} // namespace zuvtest
