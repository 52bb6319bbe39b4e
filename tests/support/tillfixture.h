#pragma once
// Shared pieces of the cash-desk database tests: a receiver that keeps the
// message events posted to it, a settings store aimed at the test servers,
// a log file to read back, and the global tables the till reads.
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "msgsink.h"
#include "qlogger.h"
#include "qmessevent.h"
#include "qsetting.h"
#include "tcprelay.h"
#include "testsupport.h"
#include "tillsettings.h"

namespace till {

using EventSink = ::MsgWidget;
using Message = ::MsgWidget::Msg;

inline QString texts(const QList<Message> &list)
{
    QStringList out;
    for (const Message &m : list)
        out << QString("[%1] %2").arg(int(m.level)).arg(m.text);
    return out.join("\n---\n");
}

// A log writer on a file of the folder, and its lines read back.
class LogFile
{
public:
    explicit LogFile(const QString &path) : m_path(path), m_log(path, false, QLogger::LOG_DEBUG) {}
    QLogger *get() { return &m_log; }
    QStringList lines() const
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    bool contains(const QString &kind, const QString &text) const
    {
        for (const QString &l : lines())
            if (l.startsWith(kind) && l.contains(text))
                return true;
        return false;
    }

private:
    QString m_path;
    QLogger m_log;
};

// A settings store in app (which must hold the password library) whose local
// database is `local` and whose global primary server is `global`.
inline std::unique_ptr<qsetting> makeSettings(zuvtest::TempAppDir &app, QWidget *parent,
                                              const zuvtest::TestDatabase *local,
                                              const zuvtest::TestDatabase *global = nullptr)
{
    if (!QFile::exists(app.filePath("libcloak.so")))
        app.installCloak();
    auto s = std::make_unique<qsetting>(nullptr, app.path(), parent);
    QMutexLocker lock(&s->mutex);
    zuvtest::pointSettings(*s, local, global);
    return s;
}

// Names of the tables of the connection's database, sorted.
inline QStringList tablesOf(const QSqlDatabase &db)
{
    QStringList out;
    QSqlQuery q(db);
    q.exec("SELECT table_name FROM information_schema.tables WHERE table_schema=DATABASE() ORDER BY table_name");
    while (q.next())
        out << q.value(0).toString();
    return out;
}

using zuvtest::closedPort;

} // namespace till
