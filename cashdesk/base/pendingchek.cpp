#include "pendingchek.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <atomic>

#include <fcntl.h>
#include <unistd.h>

#include "qsetting.h"

namespace zuvjournal {
namespace pending {

namespace {

const char *const kStates[] = {"printing", "printed", "reserved"};

Notice &noticeHook()
{
    static Notice n;
    return n;
}

// The file's data and the folder's entry on the disk, not only in the cache.
bool syncPath(const QString &path, bool directory)
{
    const int fd = ::open(QFile::encodeName(path).constData(), directory ? O_RDONLY | O_DIRECTORY : O_RDONLY);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

QString path(const qsetting *settings)
{
    if (!settings || settings->settingsPath.isEmpty())
        return QString();
    return QFileInfo(settings->settingsPath).absolutePath() + QStringLiteral("/chek.unfinished");
}

bool write(const QString &path, const PendingChek &p, QString *error)
{
    QJsonArray statements;
    for (const SqlStatement &s : p.statements) {
        QJsonArray binds;
        for (const QVariant &v : s.binds)
            binds.append(v.isNull() ? QJsonValue() : QJsonValue(v.toString()));
        statements.append(QJsonObject{{"sql", s.text}, {"binds", binds}});
    }
    const QJsonObject o{{"state", QLatin1String(kStates[p.state])},
                        {"number", qint64(p.number)},
                        {"sum", p.sum},
                        {"paid", p.paid},
                        {"time", p.when},
                        {"fingerprint", p.fingerprint},
                        {"statements", statements}};
    QSaveFile f(path);
    bool ok = f.open(QIODevice::WriteOnly);
    if (ok) {
        const QByteArray data = QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
        ok = f.write(data) == data.size() && f.flush() && ::fsync(f.handle()) == 0;
        if (ok)
            ok = f.commit();
        else
            f.cancelWriting();
    }
    if (!ok) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // The rename is durable only with its folder.
    syncPath(QFileInfo(path).absolutePath(), true);
    return true;
}

bool read(const QString &path, PendingChek &p, bool *found)
{
    *found = false;
    if (path.isEmpty() || !QFile::exists(path))
        return true;
    *found = true;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = f.readAll();
    const QJsonObject o = QJsonDocument::fromJson(data).object();
    if (o.isEmpty()) {
        // A mark of an older version: "number sum time".
        const QList<QByteArray> mark = data.trimmed().split(' ');
        p = PendingChek();
        p.number = mark.value(0).toUInt();
        p.sum = mark.value(1).toLongLong();
        p.when = QString::fromLatin1(mark.value(2));
        return p.number != 0;
    }
    p = PendingChek();
    const QString state = o.value("state").toString();
    for (int i = 0; i < 3; ++i)
        if (state == QLatin1String(kStates[i]))
            p.state = PendingChek::State(i);
    p.number = unsigned(o.value("number").toDouble());
    p.sum = qint64(o.value("sum").toDouble());
    p.paid = qint64(o.value("paid").toDouble());
    p.when = o.value("time").toString();
    p.fingerprint = o.value("fingerprint").toString();
    for (const QJsonValue &v : o.value("statements").toArray()) {
        SqlStatement s;
        s.text = v.toObject().value("sql").toString();
        for (const QJsonValue &b : v.toObject().value("binds").toArray())
            s.binds << (b.isNull() ? QVariant(QVariant::String) : QVariant(b.toString()));
        p.statements.push_back(s);
    }
    return p.number != 0;
}

unsigned int floor(const QString &path)
{
    PendingChek p;
    bool found = false;
    return read(path, p, &found) && found ? p.number : 0u;
}

namespace {
QString &tillPathRef()
{
    static QString path;
    return path;
}
QMutex &tillPathMutex()
{
    static QMutex m;
    return m;
}
std::atomic<int> &saveWindow()
{
    static std::atomic<int> ms{30000};
    return ms;
}
} // namespace

void setTillPath(const QString &path)
{
    QMutexLocker lock(&tillPathMutex());
    tillPathRef() = path;
}

QString tillPath()
{
    QMutexLocker lock(&tillPathMutex());
    return tillPathRef();
}

int saveWindowMs() { return saveWindow().load(); }
void setSaveWindowMs(int ms) { saveWindow() = ms; }

QMutex &mutex()
{
    static QMutex m;
    return m;
}

void setNotice(Notice n) { noticeHook() = std::move(n); }

void notice(const QString &text)
{
    if (noticeHook())
        noticeHook()(text);
}

} // namespace pending
} // namespace zuvjournal
