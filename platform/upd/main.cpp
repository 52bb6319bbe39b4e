// upd: installs what the updater downloaded into "zad" once no program of
// the suite runs any more. It takes only files listed in "zad/verified.lst"
// ("<sha256-hex> <name>" per line, written by the updater after it checked
// the signature) whose content still matches; a replaced file is kept as
// "<name>.old".
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSharedMemory>
#include <QTextStream>
#include <QThread>

static bool suiteRunning()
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

static QByteArray sha256(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result().toHex();
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QDir appDir(QCoreApplication::applicationDirPath());
    const QDir zad(appDir.filePath("zad"));
    QFile list(zad.filePath("verified.lst"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;

    // Wait (at most two minutes) for the programs to end.
    for (int i = 0; i < 240 && suiteRunning(); ++i)
        QThread::msleep(500);
    if (suiteRunning())
        return 1;

    QTextStream in(&list);
    int failed = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        const int sp = line.indexOf(' ');
        if (sp <= 0)
            continue;
        const QByteArray hash = line.left(sp).toLatin1().toLower();
        const QString name = line.mid(sp + 1).trimmed();
        // Plain file names only: nothing may land outside the application folder.
        if (name.isEmpty() || name.contains('/') || name.contains('\\') || name == "." || name == "..")
            continue;
        const QString src = zad.filePath(name);
        if (sha256(src) != hash) {
            ++failed;
            continue;
        }
        const QString dst = appDir.filePath(name);
        const bool replacing = QFileInfo::exists(dst);
        const QFile::Permissions perms = replacing ? QFile::permissions(dst) : QFile::Permissions();
        if (replacing) {
            QFile::remove(dst + ".old");
            if (!QFile::rename(dst, dst + ".old")) {
                ++failed;
                continue;
            }
        }
        if (!QFile::rename(src, dst) && !(QFile::copy(src, dst) && QFile::remove(src))) {
            QFile::rename(dst + ".old", dst);
            ++failed;
            continue;
        }
        if (replacing)
            QFile::setPermissions(dst, perms);
    }
    list.close();
    if (!failed)
        list.remove();
    return failed ? 1 : 0;
}
