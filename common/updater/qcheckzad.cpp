#include "qcheckzad.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSharedMemory>
#include <QSystemSemaphore>

#include <cerrno>
#include <cstdio>

#include "ownfiles.h"
#include "updinstall.h"
#include "qmessevent.h"

namespace {

const qint64 kMaxFile = qint64(1) << 31;
const char *const kUpd = OwnFiles::kUpd;
// A release on the server that is not what was signed: the shop cannot mend it.
const QString kTellPublisher = QStringLiteral("Повідомте про це того, хто публікує оновлення.");

} // namespace

#define ZLOG(text) emit sigLog(QString(text) + ZUV_PLACE)

QCheckZad::QCheckZad(QSemaphore &runLock, const QUpdater::Settings &settings, const QString &appDir,
                     const QString &keySuffix, QObject *parent)
    : QObject(parent), runLock(runLock), settings(settings), appDir(appDir), keySuffix(keySuffix),
      zad(QDir(appDir).filePath(OwnFiles::kDownload)), ftp(settings.ftp)
{
}

void QCheckZad::stop()
{
    ftp.requestStop();
}

void QCheckZad::process()
{
    ZLOG("Start process ");
    QSystemSemaphore sem("S_UPDATER" + keySuffix, 1, QSystemSemaphore::Open);
    sem.acquire();
    {
        // Drops a segment that a process which ended abnormally left behind.
        QSharedMemory stale("M_UPDATER" + keySuffix);
        stale.attach();
    }
    QSharedMemory running("M_UPDATER" + keySuffix);
    if (running.attach()) {
        sem.release();
        emit sigError(QStringLiteral("Оновлення вже перевіряє інша програма на цьому комп'ютері: цей запуск нічого не "
                                     "завантажує."));
    } else {
        running.create(1);
        sem.release();
        run();
    }
    runLock.release();
    emit finished();
}

void QCheckZad::checkLastInstall()
{
    // What the last run fetched: a release upd was to install at the
    // programs' end. upd's word (its exit code) is not taken for it; only
    // the files in place show whether that release is there.
    QVector<UpdManifest::Entry> fetched;
    quint64 release = 0;
    quint64 installed = 0;
    if (!UpdManifest::installedRelease(appDir, settings.publicKey, &installed))
        return; // the run tells why below
    if (!UpdManifest::load(zad, settings.publicKey, fetched, nullptr, &release) || installed >= release) {
        if (installed > 0)
            emit sigNotice(QStringLiteral("У теці програми встановлено випуск %1.").arg(installed));
        return;
    }
    bool failed = false;
    QString differs = UpdManifest::differsInPlace(appDir, fetched, &failed);
    if (differs.isEmpty())
        differs = QStringLiteral("у теці програми встановлено випуск %1").arg(installed);
    emit sigError(QStringLiteral("Випуск %1, завантажений раніше, не встановлено: %2. Чому upd не "
                                 "встановив його, див. upd.log.")
                      .arg(release)
                      .arg(differs));
}

void QCheckZad::run()
{
    checkLastInstall();
    const QString folder = "/" + settings.folder;
    ZLOG("Read list files in directory ");
    QVector<QFtpClient::Entry> listing;
    if (!ftp.list(folder, listing)) {
        transferFailed();
        return;
    }
    ZLOG("Check interupt stop ");
    if (ftp.stopRequested())
        return;

    // The manifest first: nothing is fetched that the chain did not sign.
    for (const auto &part : {qMakePair(QString(UpdManifest::kListName), &manifestText),
                             qMakePair(QString(UpdManifest::kSignatureName), &manifestSig)}) {
        if (!ftp.fetch(folder + "/" + part.first, *part.second, UpdManifest::kMaxManifestBytes)) {
            if (ftp.tooLong())
                emit sigError(QStringLiteral("Оновлення не завантажено: маніфест %1 на сервері перевищує %2. %3")
                                  .arg(part.first, UpdManifest::sizeLimitText(true), kTellPublisher));
            else
                transferFailed();
            return;
        }
    }
    // Refused before any file is fetched or written: zad keeps what it holds.
    const auto refuse = [this](const QString &why) { emit sigError(QStringLiteral("Оновлення відхилено: ") + why); };
    QString error;
    QString why;
    quint64 release = 0;
    quint64 installed = 0;
    if (!UpdManifest::verify(manifestText, manifestSig, settings.publicKey, &error, &why)
        || !UpdManifest::parse(manifestText, manifest, &error, &release, &why)) {
        refuse(why);
        return;
    }
    if (const UpdManifest::Entry *own = UpdManifest::holdsOwnFile(manifest)) {
        refuse(QStringLiteral("випуск %1 містить %2 — файл, який тека програми тримає для себе. Підпишіть випуск "
                              "без нього.")
                   .arg(release)
                   .arg(own->path));
        return;
    }
    // The release in place as upd knows it: from the files and the kept
    // manifest only, never from what an earlier run fetched into zad.
    if (!UpdManifest::installedRelease(appDir, settings.publicKey, &installed, &error, nullptr, nullptr, &why)) {
        refuse(why);
        return;
    }
    // Forward only: the server's file dates decide nothing about a release
    // that is not newer than the installed one.
    const QString notForward = UpdManifest::forwardOnly(release, installed, true);
    if (release == installed) {
        // upd is replaced ahead of its release, and known by its digest: one
        // that is not the release's own is fetched again, whatever its date.
        const UpdManifest::Entry *upd = UpdManifest::find(manifest, kUpd);
        if (upd && !holdsSigned(kUpd, false)) {
            emit sigError(QStringLiteral("upd на місці не той, що підписано для випуску %1: його буде завантажено "
                                         "знову")
                              .arg(release));
            for (const QFtpClient::Entry &e : listing)
                if (e.isFile && e.name == QLatin1String(kUpd)) {
                    if (QDir().mkpath(zad) && fetchFile(e.name, e) > 0)
                        installUpd();
                    return;
                }
            emit sigError(QStringLiteral("Файлу upd випуску %1 немає на сервері").arg(release));
            return;
        }
        ZLOG(QStringLiteral("Оновлень немає: ") + notForward + " ");
        return;
    }
    if (!notForward.isEmpty()) {
        refuse(notForward);
        return;
    }
    if (download(listing) && writeVerified() && !refusedFile && !verified.isEmpty())
        emit sigNotice(QStringLiteral("Завантажено випуск %1 (у теці програми зараз випуск %2): його буде "
                                      "встановлено, коли програма завершить роботу.")
                           .arg(release)
                           .arg(installed));
}

bool QCheckZad::download(const QVector<QFtpClient::Entry> &listing)
{
    if (ftp.stopRequested())
        return false;
    const QDir app(appDir);
    if (!QDir().mkpath(zad)) {
        emit sigError(QStringLiteral("Оновлення не завантажено: не вдалося створити теку «%1». %2.")
                          .arg(zad, QFtpClient::localAdvice()));
        return false;
    }
    const QString folder = "/" + settings.folder;
    for (const QFtpClient::Entry &e : listing) {
        if (ftp.stopRequested()) {
            removeZad();
            return false;
        }
        if (e.name == UpdManifest::kListName || e.name == UpdManifest::kSignatureName)
            continue;
        // Server-given names are plain names: nothing may land outside zad.
        if (!UpdManifest::validName(e.name)) {
            emit sigError(QStringLiteral("Ім'я файлу на сервері відхилено: ") + e.name);
            continue;
        }
        const QFileInfo local(app.filePath(e.name));
        // A newer file in place is skipped only when it holds what was
        // signed (upd installs a release only whole).
        if (local.exists() && e.modified.isValid() && local.lastModified().toUTC() >= e.modified
            && holdsSigned(e.name, e.isDir))
            continue;
        if (e.isDir) {
            QVector<QFtpClient::Entry> sub;
            if (!ftp.list(folder + "/" + e.name, sub)) {
                transferFailed();
                removeZad();
                return false;
            }
            QDir(zad).mkpath(e.name);
            for (const QFtpClient::Entry &s : sub) {
                if (!s.isFile)
                    continue; // one folder level only
                if (!UpdManifest::validName(s.name)) {
                    emit sigError(QStringLiteral("Ім'я файлу на сервері відхилено: ") + e.name + "/" + s.name);
                    continue;
                }
                if (fetchFile(e.name + "/" + s.name, s) < 0)
                    return false;
            }
            continue;
        }
        if (!e.isFile)
            continue;
        emit sigLog(QStringLiteral("Завантажую файл ") + e.name + " "
                    + e.modified.toLocalTime().toString("dd-MM-yyyy hh:mm:ss"));
        const int got = fetchFile(e.name, e);
        if (got < 0)
            return false;
        updFetched = updFetched || (got > 0 && e.name == QLatin1String(kUpd));
    }
    // upd goes in place only once every file of its release passed: a
    // release refused is not half taken.
    if (updFetched && !refusedFile && !installUpd())
        return false;
    if (updFetched && refusedFile) {
        QFile::remove(QDir(zad).filePath(kUpd));
        ZLOG(QStringLiteral("upd випуску не поставлено на місце: файл випуску відхилено "));
    }
    return true;
}

void QCheckZad::transferFailed(const QString &advice)
{
    ZLOG(ftp.errorDetail() + " ");
    emit sigError(QStringLiteral("Оновлення не завантажено. ") + ftp.errorString() + advice);
}

bool QCheckZad::holdsSigned(const QString &name, bool folder) const
{
    const QDir app(appDir);
    for (const UpdManifest::Entry &m : manifest) {
        if (m.path != name && !(folder && m.path.startsWith(name + '/')))
            continue;
        const QFileInfo local(app.filePath(m.path));
        if (local.isSymLink() || !local.isFile() || UpdManifest::sha256File(local.filePath()) != m.sha256)
            return false;
    }
    return true;
}

int QCheckZad::fetchFile(const QString &path, const QFtpClient::Entry &entry)
{
    const UpdManifest::Entry *signedEntry = UpdManifest::find(manifest, path);
    if (!signedEntry) {
        emit sigError(QStringLiteral("Файл не підписано, не завантажено: ") + path);
        return 0;
    }
    const QString local = QDir(zad).filePath(path);
    if (!ftp.download("/" + settings.folder + "/" + path, local, signedEntry->size)) {
        transferFailed(ftp.tooLong() ? QStringLiteral(" ") + kTellPublisher : QString());
        removeZad();
        return -1;
    }
    const qint64 size = QFileInfo(local).size();
    if (size != entry.size || size != signedEntry->size) {
        if (size != entry.size)
            emit sigError(QStringLiteral("Оновлення не завантажено: файл «%1» отримано не весь (%2 байт, а сервер "
                                         "показує %3 байт). Спробуйте пізніше.")
                              .arg(path)
                              .arg(size)
                              .arg(entry.size));
        else
            emit sigError(QStringLiteral("Оновлення не завантажено: файл «%1» на сервері має %2 байт, а підписано %3 "
                                         "байт. %4")
                              .arg(path)
                              .arg(size)
                              .arg(signedEntry->size)
                              .arg(kTellPublisher));
        removeZad();
        return -1;
    }
    if (UpdManifest::sha256File(local) != signedEntry->sha256) {
        emit sigError(QStringLiteral("Контрольна сума не збігається з підписаною, файл відхилено: ") + path);
        QFile::remove(local);
        refusedFile = true;
        return 0;
    }
    if (path != QLatin1String(kUpd))
        verified << QString::fromLatin1(signedEntry->sha256) + " " + path;
    return 1;
}

bool QCheckZad::installUpd()
{
    const QString target = QDir(appDir).filePath(kUpd);
    const QString old = target + OwnFiles::kReplaced;
    const QString fresh = QDir(zad).filePath(kUpd);
    // Each step's own failure is told: a rename over an upd that cannot be
    // moved fails for that, not because the name is taken.
    const auto moved = [](const QString &from, const QString &to, int *err) {
        const bool ok = ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
        *err = ok ? 0 : errno;
        return ok;
    };
    QString failed;
    int err = 0;
    if (QFileInfo::exists(old) && !QFile::remove(old))
        failed = QStringLiteral("%1 не вдалося видалити").arg(old);
    else if (QFileInfo(target).exists() && !moved(target, old, &err))
        failed = QStringLiteral("%1 не вдалося перейменувати на %2: %3").arg(target, old, UpdInstall::causeText(err));
    else if (!moved(fresh, target, &err))
        failed = QStringLiteral("%1 не вдалося перемістити на місце %2: %3").arg(fresh, target, UpdInstall::causeText(err));
    if (!failed.isEmpty()) {
        emit sigError(QStringLiteral("Новий upd не встановлено: ") + failed);
        removeZad();
        return false;
    }
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                      | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    return true;
}

void QCheckZad::removeZad()
{
    if (!QDir(zad).removeRecursively())
        emit sigError(QStringLiteral("Теку «%1» з незавершеним завантаженням не вдалося видалити: видаліть її вручну.")
                          .arg(zad));
}

bool QCheckZad::writeVerified()
{
    if (verified.isEmpty())
        return true;
    // upd checks the signature and every digest again before it installs.
    const QDir dir(zad);
    auto write = [](const QString &path, const QByteArray &content) {
        QFile::remove(path);
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
    };
    const bool ok = write(dir.filePath(UpdManifest::kListName), manifestText)
                    && write(dir.filePath(UpdManifest::kSignatureName), manifestSig)
                    && write(dir.filePath("verified.lst"), (verified.join('\n') + '\n').toLatin1());
    if (!ok)
        emit sigError(QStringLiteral("Оновлення не буде встановлено: не вдалося записати «%1». %2.")
                          .arg(dir.filePath("verified.lst"), QFtpClient::localAdvice()));
    return ok;
}
