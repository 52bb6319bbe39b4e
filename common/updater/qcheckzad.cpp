#include "qcheckzad.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSharedMemory>
#include <QSystemSemaphore>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    quint64 fetchedRelease = 0;
    quint64 installed = 0;
    if (!UpdManifest::installedRelease(appDir, settings.publicKey, &installed))
        return; // the run tells why below
    if (!UpdManifest::load(zad, settings.publicKey, fetched, nullptr, &fetchedRelease) || installed >= fetchedRelease) {
        if (installed > 0)
            emit sigNotice(QStringLiteral("У теці програми встановлено випуск %1.").arg(installed));
        return;
    }
    // Why, as upd judges zad now; when it would install it, upd has not
    // run since or was stopped, and its log tells.
    const QString why = UpdInstall::judge(appDir);
    if (!why.isEmpty()) {
        emit sigError(QStringLiteral("Випуск %1, завантажений раніше, не встановлено: upd не встановлює його, бо %2")
                          .arg(fetchedRelease)
                          .arg(why));
        return;
    }
    bool failed = false;
    QString differs = UpdManifest::differsInPlace(appDir, fetched, &failed);
    if (differs.isEmpty())
        differs = QStringLiteral("у теці програми встановлено випуск %1").arg(installed);
    emit sigError(QStringLiteral("Випуск %1, завантажений раніше, не встановлено: %2. Чому upd не "
                                 "встановив його, див. upd.log.")
                      .arg(fetchedRelease)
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
    QString error;
    QString why;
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
    // zad and its folders are written and removed: never through a link or
    // a mount point, which would change files outside the application folder.
    const QString link = UpdInstall::pathRefused(appDir, manifest);
    if (!link.isEmpty()) {
        refuse(link + QStringLiteral(". З випуску нічого не завантажено."));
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
        if (upd && !inPlace(*upd)) {
            emit sigError(QStringLiteral("upd на місці не той, що підписано для випуску %1: його буде завантажено "
                                         "знову")
                              .arg(release));
            for (const QFtpClient::Entry &e : listing)
                if (e.isFile && e.name == QLatin1String(kUpd)) {
                    if (makeFolder(zad) && fetchFile(*upd, e))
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
    // upd goes in place last: a release refused or not written for upd, or
    // one upd would not install as zad holds it, leaves the folder as it
    // was, and nothing is promised.
    const bool onlyUpd = manifest.size() == (UpdManifest::find(manifest, kUpd) ? 1 : 0);
    if (download(listing) && writeVerified() && (onlyUpd || judgedAsUpd()) && (!updFetched || installUpd())
        && !onlyUpd)
        emit sigNotice(QStringLiteral("Завантажено випуск %1 (у теці програми зараз випуск %2): його буде "
                                      "встановлено, коли програма завершить роботу.")
                           .arg(release)
                           .arg(installed));
}

bool QCheckZad::judgedAsUpd()
{
    const QString why = UpdInstall::judge(appDir);
    if (why.isEmpty())
        return true;
    refuse(QStringLiteral("upd не встановив би випуск %1 так, як його завантажено: %2. Повідомте про це того, хто "
                          "підтримує програму.")
               .arg(release)
               .arg(why));
    removeZad();
    return false;
}

void QCheckZad::refuse(const QString &why)
{
    emit sigError(QStringLiteral("Оновлення відхилено: ") + why);
}

bool QCheckZad::judge(const QVector<QFtpClient::Entry> &listing, QVector<Fetch> &fetches)
{
    const QString folder = "/" + settings.folder;
    QHash<QString, QFtpClient::Entry> onServer; // signed files the server holds, by path
    QSet<QString> serverFolders;
    // Server-given names are plain names: nothing may land outside zad.
    const auto take = [&](const QString &prefix, const QFtpClient::Entry &e) {
        const QString path = prefix + e.name;
        if (!UpdManifest::validName(e.name))
            emit sigError(QStringLiteral("Ім'я файлу на сервері відхилено: ") + path);
        else if (!UpdManifest::find(manifest, path))
            emit sigError(QStringLiteral("Файл не підписано, не завантажено: ") + path);
        else
            onServer.insert(path, e);
    };
    for (const QFtpClient::Entry &e : listing) {
        if (e.name == UpdManifest::kListName || e.name == UpdManifest::kSignatureName)
            continue;
        if (e.isDir && UpdManifest::validName(e.name))
            serverFolders << e.name;
        else if (e.isFile)
            take(QString(), e);
    }
    QStringList missing;
    for (const UpdManifest::Entry &m : manifest) {
        if (inPlace(m))
            continue;
        const QString sub = m.path.section('/', 0, -2);
        // One folder level: its listing read once, when a file of it is needed.
        if (serverFolders.remove(sub)) {
            QVector<QFtpClient::Entry> entries;
            if (!ftp.list(folder + "/" + sub, entries)) {
                transferFailed();
                return false;
            }
            for (const QFtpClient::Entry &s : entries)
                if (s.isFile)
                    take(sub + "/", s);
        }
        const auto found = onServer.constFind(m.path);
        if (found == onServer.constEnd())
            missing << m.path;
        else
            fetches.push_back({&m, *found});
    }
    if (missing.isEmpty())
        return true;
    const int named = 5;
    QString names = QStringList(missing.mid(0, named)).join(QStringLiteral(", "));
    if (missing.size() > named)
        names += QStringLiteral(" і ще %1").arg(missing.size() - named);
    refuse(QStringLiteral("випуск %1 на сервері неповний: %2 %3 немає ні на сервері, ні в теці програми з підписаним "
                          "вмістом. З випуску нічого не завантажено; його буде завантажено весь, коли на сервері "
                          "будуть усі його файли. %4")
               .arg(release)
               .arg(missing.size() == 1 ? QStringLiteral("файлу") : QStringLiteral("файлів"), names, kTellPublisher));
    return false;
}

bool QCheckZad::download(const QVector<QFtpClient::Entry> &listing)
{
    if (ftp.stopRequested())
        return false;
    QVector<Fetch> fetches;
    if (!judge(listing, fetches) || !makeFolder(zad))
        return false;
    // Every folder the signed list names, whatever zad held before: upd
    // finds the release as it judges it, files in place or fetched.
    for (const UpdManifest::Entry &m : manifest) {
        const QString sub = m.path.section('/', 0, -2);
        if (!sub.isEmpty() && !makeFolder(QDir(zad).filePath(sub))) {
            removeZad();
            return false;
        }
    }
    // A stop ends the transfer under way or refuses the next one: zad goes.
    for (const Fetch &f : fetches) {
        const QString &path = f.signedEntry->path;
        emit sigLog(QStringLiteral("Завантажую файл ") + path + " "
                    + f.onServer.modified.toLocalTime().toString("dd-MM-yyyy hh:mm:ss"));
        if (!fetchFile(*f.signedEntry, f.onServer))
            return false;
        updFetched = updFetched || path == QLatin1String(kUpd);
    }
    return true;
}

bool QCheckZad::makeFolder(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return true;
    // 0755 whatever the umask: no one else may put a file where upd takes it.
    if (UpdInstall::makeFolder(path))
        return true;
    const int err = errno;
    emit sigError(QStringLiteral("Оновлення не завантажено: не вдалося створити теку «%1»: %2.")
                      .arg(path, QFtpClient::localCause(err)));
    return false;
}

void QCheckZad::transferFailed(const QString &advice)
{
    ZLOG(ftp.errorDetail() + " ");
    emit sigError(QStringLiteral("Оновлення не завантажено. ") + ftp.errorString() + advice);
}

bool QCheckZad::inPlace(const UpdManifest::Entry &entry) const
{
    const QFileInfo local(QDir(appDir).filePath(entry.path));
    return !local.isSymLink() && local.isFile() && UpdManifest::sha256File(local.filePath()) == entry.sha256;
}

bool QCheckZad::fetchFile(const UpdManifest::Entry &signedEntry, const QFtpClient::Entry &onServer)
{
    const QString &path = signedEntry.path;
    const QString local = QDir(zad).filePath(path);
    if (!ftp.download("/" + settings.folder + "/" + path, local, signedEntry.size)) {
        transferFailed(ftp.tooLong() ? QStringLiteral(" ") + kTellPublisher : QString());
        removeZad();
        return false;
    }
    const qint64 size = QFileInfo(local).size();
    if (size != onServer.size)
        emit sigError(QStringLiteral("Оновлення не завантажено: файл «%1» отримано не весь (%2 байт, а сервер "
                                     "показує %3 байт). Спробуйте пізніше.")
                          .arg(path)
                          .arg(size)
                          .arg(onServer.size));
    else if (size != signedEntry.size)
        emit sigError(QStringLiteral("Оновлення не завантажено: файл «%1» на сервері має %2 байт, а підписано %3 "
                                     "байт. %4")
                          .arg(path)
                          .arg(size)
                          .arg(signedEntry.size)
                          .arg(kTellPublisher));
    else if (UpdManifest::sha256File(local) != signedEntry.sha256)
        refuse(QStringLiteral("файл «%1» на сервері не той, що підписано для випуску %2 (контрольна сума не "
                              "збігається): з випуску нічого не буде встановлено. %3")
                   .arg(path)
                   .arg(release)
                   .arg(kTellPublisher));
    else
        return true;
    removeZad();
    return false;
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
    // Runnable before it is in place, and never wider: it is the program
    // that runs at the next exit.
    const auto runnable = [](const QString &path, int *err) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool ok = fd >= 0 && ::fchmod(fd, UpdInstall::kProgramMode) == 0;
        *err = ok ? 0 : errno;
        if (fd >= 0)
            ::close(fd);
        return ok;
    };
    QString failed;
    int err = 0;
    if (!runnable(fresh, &err))
        failed = QStringLiteral("%1 не вдалося зробити програмою: %2").arg(fresh, QFtpClient::localCause(err));
    else if (QFileInfo::exists(old) && !QFile::remove(old))
        failed = QStringLiteral("%1 не вдалося видалити").arg(old);
    else if (QFileInfo(target).exists() && !moved(target, old, &err))
        failed = QStringLiteral("%1 не вдалося перейменувати на %2: %3").arg(target, old, QFtpClient::localCause(err));
    else if (!moved(fresh, target, &err))
        failed = QStringLiteral("%1 не вдалося перемістити на місце %2: %3").arg(fresh, target, QFtpClient::localCause(err));
    if (!failed.isEmpty()) {
        emit sigError(QStringLiteral("Новий upd не встановлено: ") + failed);
        removeZad();
        return false;
    }
    return true;
}

void QCheckZad::removeZad()
{
    // A link in zad's place is never followed, nor is a folder mounted
    // there emptied: what they hold lies outside the application folder.
    if (!UpdInstall::foreignFolder(appDir, OwnFiles::kDownload).isEmpty())
        return;
    if (!QDir(zad).removeRecursively())
        emit sigError(QStringLiteral("Теку «%1» з незавершеним завантаженням не вдалося видалити: видаліть її вручну.")
                          .arg(zad));
}

bool QCheckZad::writeVerified()
{
    // upd checks the signature and every digest again before it installs;
    // the list names the whole release, files in place too, so that upd
    // takes it only whole. upd itself is put in place by the updater.
    QByteArray verified;
    for (const UpdManifest::Entry &m : manifest)
        if (m.path != QLatin1String(kUpd))
            verified += m.sha256 + ' ' + m.path.toLatin1() + '\n';
    if (verified.isEmpty())
        return true;
    const QDir dir(zad);
    int err = 0;
    QString failed;
    for (const auto &file : {qMakePair(QString(UpdManifest::kListName), &manifestText),
                             qMakePair(QString(UpdManifest::kSignatureName), &manifestSig),
                             qMakePair(QStringLiteral("verified.lst"), &verified)})
        if (failed.isEmpty() && !QFtpClient::writeLocal(dir.filePath(file.first), *file.second, &err))
            failed = dir.filePath(file.first);
    if (failed.isEmpty())
        return true;
    emit sigError(QStringLiteral("Оновлення не буде встановлено: не вдалося записати «%1»: %2.")
                      .arg(failed, QFtpClient::localCause(err)));
    removeZad();
    return false;
}
