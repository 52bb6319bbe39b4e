// ZUVb: at most five back-office instances per machine, an update cut off in
// the folder completed or taken back, then the style, the translation and
// the main window; at exit the "*.old" leftovers of an update
// are removed and, with automatic update on, "upd" is started.
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QSharedMemory>
#include <QSqlDatabase>
#include <QSystemSemaphore>
#include <QThreadPool>
#include <QTranslator>

#include "ownfiles.h"
#include "qttranslation.h"
#include "setting/setting.h"
#include "updater/qupdater.h"
#include "zuvb.h"

static const int INSTANCES = 5;

int main(int argc, char **argv)
{
    auto *app = new QApplication(argc, argv);
    const QString folder = QCoreApplication::applicationDirPath();

    auto *sem = new QSystemSemaphore("ZAD_SS", 1, QSystemSemaphore::Open);
    sem->acquire();
    QStringList keys;
    for (int i = 0; i < INSTANCES; ++i)
        keys << QString("ZAD_SM%1").arg(i);
    // A segment of an instance that ended without detaching has no attachment
    // left: attaching and letting go removes it, a running instance's stays.
    for (const QString &k : keys) {
        QSharedMemory stale(k);
        stale.attach();
    }
    QSharedMemory *slot[INSTANCES];
    bool taken = false;
    for (int i = 0; i < INSTANCES; ++i)
        slot[i] = new QSharedMemory(keys[i]);
    for (int i = 0; i < INSTANCES && !taken; ++i) {
        if (slot[i]->attach()) {
            slot[i]->detach();
            continue;
        }
        taken = slot[i]->create(1);
    }
    // Released before any box: a refused start must not hold up the others.
    sem->release();
    if (!taken) {
        QMessageBox::warning(nullptr, "Попередження! Warning!",
                             "Запущена максимальна кількість програм.\nProgram is already running.",
                             QMessageBox::Ok);
        for (QSharedMemory *m : slot)
            delete m;
        delete sem;
        delete app;
        return 0;
    }
    // Never on a folder of two releases: an update cut off there goes on first.
    if (!QUpdater::finishInterruptedInstall(folder)) {
        for (QSharedMemory *m : slot)
            delete m;
        delete sem;
        delete app;
        return 1;
    }

    const QString styleName = setting::GetStyle(folder);
    if (!styleName.isEmpty())
        QApplication::setStyle(styleName);

    QTranslator *qtTexts = installQtTranslation();
    useUkrainianFormats();
    auto *translator = new QTranslator;
    const QString lang = setting::GetPathLanguage(folder);
    if (lang.isEmpty()) {
        QMessageBox::warning(nullptr, "Попередження! Warning!",
                             "Не вдалось знайти файл мови.\nNot search file language", QMessageBox::Ok);
    } else if (translator->load(lang)) {
        QCoreApplication::installTranslator(translator);
    } else {
        QMessageBox::warning(nullptr, "Попередження! Warning!", "Помилка завантаження мови.", QMessageBox::Ok);
    }

    QThreadPool::globalInstance()->setMaxThreadCount(10);

    auto *window = new ZUVb;
    window->show();
    const int rc = app->exec();

    QUpdater::remoweOldData(QDir(folder));

    delete window;
    delete translator;
    delete qtTexts;
    for (QSharedMemory *m : slot)
        delete m;
    delete sem;
    delete app;

    QSqlDatabase::removeDatabase(QSqlDatabase::defaultConnection);

    if (setting::GetAutoupdate(folder)) {
        auto *app2 = new QApplication(argc, argv);
        const QString upd = folder + QDir::separator() + OwnFiles::kUpd;
        if (!QProcess::startDetached(upd, QStringList(), folder)) {
            const QString text = "Error start application: " + upd;
            qDebug().noquote() << text;
            QMessageBox::critical(nullptr, "Error", text, QMessageBox::Ok);
        }
        delete app2;
    }
    return rc;
}
