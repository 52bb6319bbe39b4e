#pragma once
// The three-node Galera cluster of scripts/cluster.sh in a folder of its
// own: started, a node killed (SIGKILL) or shut down (SIGTERM, it leaves
// the cluster) and started again to rejoin, frozen (SIGSTOP) and let go
// on, or a power cut of every node, all stopped with the object. The folder must be reachable by the server's user; each
// node keeps its data and temporary folder inside it.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QThread>
#include <csignal>
#include <sys/types.h>

namespace zuvtest {

class GaleraCluster
{
public:
    // script: the path of scripts/cluster.sh.
    GaleraCluster(QString script, QString dir) : m_script(std::move(script)), m_dir(std::move(dir)) {}
    ~GaleraCluster()
    {
        // Also after a failed start: the nodes that did come up must go.
        if (m_started)
            run({"stop", m_dir});
    }
    GaleraCluster(const GaleraCluster &) = delete;
    GaleraCluster &operator=(const GaleraCluster &) = delete;

    bool start()
    {
        m_started = true;
        bool ok = false;
        readPorts(run({"start", m_dir}, &ok));
        return ok && m_ports.size() == 3;
    }
    int port(int node) const { return m_ports.value(node); }
    // Every node stopped (the object stops them again when it goes).
    bool stop() { return succeeds({"stop", m_dir}); }
    bool kill(int node) { return succeeds({"kill", m_dir, QString::number(node)}); }
    // Node n shut down as its server does on SIGTERM (it leaves the cluster,
    // which goes on without it); returns once the server is gone.
    bool shutdown(int node)
    {
        const pid_t p = pid(node);
        if (p <= 0 || ::kill(p, SIGTERM) != 0)
            return false;
        QDeadlineTimer until(300000);
        while (!until.hasExpired() && !ended(p))
            QThread::msleep(20);
        return ended(p);
    }
    // The running server of a node, by the process id it keeps in its
    // folder; 0 when none can be read.
    pid_t pid(int node) const
    {
        QFile f(m_dir + "/n" + QString::number(node) + "/node.pid");
        return f.open(QIODevice::ReadOnly) ? pid_t(f.readAll().trimmed().toLongLong()) : 0;
    }
    // A node frozen as a hung machine is (it answers nothing, its peers
    // wait for it), and let go on where it stood.
    bool freeze(int node) { return signal(node, SIGSTOP); }
    bool thaw(int node) { return signal(node, SIGCONT); }
    // A node whose port another program took meanwhile comes back on a fresh one.
    bool restart(int node)
    {
        bool ok = false;
        readPorts(run({"restart", m_dir, QString::number(node)}, &ok));
        return ok;
    }
    // A power cut: every node's server and every process it started (a
    // state transfer's script and rsync) stopped at once, then killed;
    // returns once they are gone. False when no server ran.
    bool powerCut() { return cutOff({1, 2, 3}); }
    // Node n's power cut alone: its server and what it started (its state
    // transfer's script and rsync daemon) stopped at once, then killed.
    bool cut(int node) { return cutOff({node}); }
    // The nodes' servers and every process each started, stopped at once
    // and killed; returns once they are gone. False when no server ran.
    bool cutOff(const QList<int> &nodes)
    {
        QList<qint64> all;
        for (int node : nodes) {
            const QString folder = QString("%1/n%2").arg(m_dir).arg(node);
            QFile pidFile(folder + "/node.pid"), cmdline;
            if (!pidFile.open(QIODevice::ReadOnly))
                continue;
            const qint64 pid = pidFile.readAll().trimmed().toLongLong();
            cmdline.setFileName(QString("/proc/%1/cmdline").arg(pid));
            // the node's server, not a process that took its old number
            if (pid > 0 && cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("/n" + QByteArray::number(node) + "/data"))
                addTree(pid, &all);
        }
        for (qint64 pid : all)
            ::kill(pid_t(pid), SIGSTOP);
        for (qint64 pid : all)
            ::kill(pid_t(pid), SIGKILL);
        for (qint64 pid : all) {
            QDeadlineTimer until(60000);
            while (!until.hasExpired() && !ended(pid))
                QThread::msleep(10);
        }
        return !all.isEmpty();
    }
    // A setting of the script (ZUV_GALERA_STALL, ...) for the steps after.
    void setEnv(const QString &name, const QString &value) { m_env.insert(name, value); }
    void unsetEnv(const QString &name) { m_env.remove(name); }
    QString dir() const { return m_dir; }
    // The script's complaint after a failed step.
    QString error() const { return m_error; }
    // What the script told of its last step, failed or not.
    QString said() const { return m_said; }

private:
    // pid and every process under it.
    static void addTree(qint64 pid, QList<qint64> *into)
    {
        into->append(pid);
        const QString tasks = QString("/proc/%1/task").arg(pid);
        for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile children(tasks + "/" + task + "/children");
            if (children.open(QIODevice::ReadOnly))
                for (const QByteArray &child : children.readAll().split(' '))
                    if (child.trimmed().toLongLong() > 0)
                        addTree(child.trimmed().toLongLong(), into);
        }
    }
    // Gone, or ended and not yet reaped.
    static bool ended(qint64 pid)
    {
        QFile status(QString("/proc/%1/status").arg(pid));
        return !status.open(QIODevice::ReadOnly) || status.readAll().contains("\nState:\tZ");
    }
    QString run(const QStringList &args, bool *ok = nullptr)
    {
        QProcess p;
        p.setProcessEnvironment(m_env);
        p.start("bash", QStringList{m_script} + args);
        // No limit of our own: the script waits while a node makes progress
        // (a state transfer on a loaded machine takes minutes) and gives up
        // on one that shows none.
        const bool done = p.waitForFinished(-1);
        const bool good = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        m_said = QString::fromLocal8Bit(p.readAllStandardError());
        if (!good)
            m_error = m_said;
        if (ok)
            *ok = good;
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    void readPorts(const QString &out)
    {
        for (const QString &line : out.split('\n')) {
            const QRegularExpressionMatch m = QRegularExpression("^ZUV_NODE(\\d)_PORT=(\\d+)$").match(line);
            if (m.hasMatch())
                m_ports[m.captured(1).toInt()] = m.captured(2).toInt();
        }
    }
    bool signal(int node, int sig) const
    {
        const pid_t p = pid(node);
        return p > 0 && ::kill(p, sig) == 0;
    }
    bool succeeds(const QStringList &args)
    {
        bool ok = false;
        run(args, &ok);
        return ok;
    }

    QString m_script;
    QString m_dir;
    QHash<int, int> m_ports;
    QString m_error;
    QString m_said;
    QProcessEnvironment m_env = QProcessEnvironment::systemEnvironment();
    bool m_started = false;
};

} // namespace zuvtest
