// upd: installs what the updater downloaded into "zad" once no program of
// the suite runs any more. It takes only the files listed in
// "zad/verified.lst", one "<sha256> <name>" per line: 64 lower-case
// hexadecimal digits, one space, a plain file name. A list with any other
// line installs nothing. Each listed file must be a regular file (no link,
// no folder) whose content still matches; it never replaces a folder. A
// replaced file is kept as "<name>.old".
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSharedMemory>
#include <QThread>
#include <QVector>

namespace {

bool suiteRunning()
{
    QStringList keys{"ZUV_F"};
    for (int i = 0; i < 5; ++i)
        keys << QString("ZAD_SM%1").arg(i);
    for (const QString &k : keys) {
        QSharedMemory m(k);
        if (m.attach(QSharedMemory::ReadOnly)) {
            m.detach();
            return true;
        }
    }
    return false;
}

QByteArray sha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

struct Entry {
    QByteArray digest;
    QString name;
};

// The whole list, or false when any line is not in the one exact format.
bool readList(const QString &path, QVector<Entry> &out)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    static const QRegularExpression line(QStringLiteral("^([0-9a-f]{64}) ([A-Za-z0-9._+-]{1,255})$"));
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 0; i < lines.size(); ++i) {
        // The file ends with a line feed: the empty piece after it is no line.
        if (i == lines.size() - 1 && lines[i].isEmpty())
            break;
        const QRegularExpressionMatch m = line.match(QString::fromLatin1(lines[i]));
        const QString name = m.captured(2);
        if (!m.hasMatch() || name == "." || name == ".." || lines[i].contains('\0')) {
            qWarning("upd: line %d of the list is not \"<sha256> <name>\": nothing is installed", i + 1);
            return false;
        }
        out.push_back({m.captured(1).toLatin1(), name});
    }
    return true;
}

bool install(const QDir &appDir, const QDir &zad, const Entry &e)
{
    const QString src = zad.filePath(e.name);
    const QFileInfo srcInfo(src);
    // Only a regular file: a link would make a later write (a log) land
    // wherever it points; a folder could replace a folder of the program.
    if (srcInfo.isSymLink() || !srcInfo.isFile()) {
        qWarning("upd: %s is not a regular file", qPrintable(e.name));
        return false;
    }
    if (sha256(src) != e.digest) {
        qWarning("upd: %s does not match its digest", qPrintable(e.name));
        return false;
    }
    const QString dst = appDir.filePath(e.name);
    const QFileInfo dstInfo(dst);
    const bool replacing = dstInfo.exists() || dstInfo.isSymLink();
    if (replacing && dstInfo.isDir() && !dstInfo.isSymLink()) {
        qWarning("upd: %s would replace a folder", qPrintable(e.name));
        return false;
    }
    const QFile::Permissions perms = replacing ? QFile::permissions(dst) : QFile::Permissions();
    if (replacing) {
        const QFileInfo oldInfo(dst + ".old");
        if (oldInfo.isDir() && !oldInfo.isSymLink())
            return false;
        QFile::remove(dst + ".old");
        if (!QFile::rename(dst, dst + ".old"))
            return false;
    }
    if (!QFile::rename(src, dst) && !(QFile::copy(src, dst) && QFile::remove(src))) {
        if (replacing)
            QFile::rename(dst + ".old", dst);
        return false;
    }
    if (replacing && perms)
        QFile::setPermissions(dst, perms);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QDir appDir(QCoreApplication::applicationDirPath());
    const QDir zad(appDir.filePath("zad"));
    const QString listPath = zad.filePath("verified.lst");
    const QFileInfo listInfo(listPath);
    if (!listInfo.exists() && !listInfo.isSymLink())
        return 0;
    if (listInfo.isSymLink() || !listInfo.isFile()) {
        qWarning("upd: the list is not a regular file");
        return 1;
    }
    QVector<Entry> entries;
    if (!readList(listPath, entries))
        return 1;

    // Wait (at most two minutes) for the programs to end.
    for (int i = 0; i < 240 && suiteRunning(); ++i)
        QThread::msleep(500);
    if (suiteRunning())
        return 1;

    int failed = 0;
    for (const Entry &e : entries)
        failed += install(appDir, zad, e) ? 0 : 1;
    if (!failed)
        QFile::remove(listPath);
    return failed ? 1 : 0;
}
