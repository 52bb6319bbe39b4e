// The cash desk ZUVf: one instance per machine, the main window, and at the
// end the clean-up of the last update and the start of "upd".
#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QMessageBox>
#include <QProcess>
#include <QSharedMemory>
#include <QSystemSemaphore>
#include <QThreadPool>
#include <QTranslator>

#include "base/globallink.h"
#include "ownfiles.h"
#include "qsetting.h"
#include "updater/qupdater.h"
#include "zuvf.h"
#include "qttranslation.h"

int main(int argc, char *argv[])
{
    // The start-up's deadline is the cashier's: from the process's start,
    // however long the loading and the checks below take.
    zuvlink::countFromProcessStart();
    QApplication app(argc, argv);
    const QString appDir = QCoreApplication::applicationDirPath();

    // Both programs take this semaphore around their instance checks.
    QSystemSemaphore instanceCheck(QStringLiteral("ZAD_SS"), 1, QSystemSemaphore::Open);
    instanceCheck.acquire();
    {
        // A segment left by a cash desk that did not end normally has no
        // process attached: attaching and detaching removes it.
        QSharedMemory stale(QStringLiteral("ZUV_F"));
        stale.attach(QSharedMemory::ReadWrite);
    }
    QSharedMemory running(QStringLiteral("ZUV_F"));
    if (running.attach(QSharedMemory::ReadWrite)) {
        QMessageBox::warning(nullptr, QStringLiteral("Попередження! Warning!"),
                             QStringLiteral("Програма вже запущена.\nProgram is already running."));
        running.detach();
        // The semaphore stays held; the system undoes it when the process ends.
        return 0;
    }
    running.create(1, QSharedMemory::ReadWrite);
    instanceCheck.release();
    // Never on a folder of two releases: an update cut off there goes on first.
    if (!QUpdater::finishInterruptedInstall(appDir))
        return 1;

    // Lives as long as the application.
    installQtTranslation();
    useUkrainianFormats();
    const QString language = qsetting::GetPathLanguage(appDir);
    if (language.isEmpty()) {
        QMessageBox::warning(nullptr, QStringLiteral("Попередження! Warning!"),
                             QStringLiteral("Не вдалось знайти файл мови.\nNot search file language"));
    } else {
        auto *translator = new QTranslator;
        if (translator->load(language))
            app.installTranslator(translator);
        else
            delete translator;
    }

    QThreadPool::globalInstance()->setMaxThreadCount(10);

    int code = 0;
    {
        ZUVf window;
        if (qsetting::isCheckFullScreen(appDir))
            window.showFullScreen();
        else
            window.show();
        // The first start's prompts run inside show(), before the loop: a
        // close accepted there has already asked the application to quit,
        // and a quit with no loop running is lost. The loop would then run
        // on with no window, holding the instance slot.
        if (window.isVisible())
            code = app.exec();

        QUpdater::remoweOldData(QDir(appDir));
        if (qsetting::GetAutoupdate(appDir)) {
            const QString upd = appDir + QDir::separator() + OwnFiles::kUpd;
            if (!QProcess::startDetached(upd, QStringList())) {
                const QString text = QStringLiteral("Error start application: ") + upd;
                qDebug() << text;
                QMessageBox::critical(nullptr, QStringLiteral("Error"), text);
            }
        }
    }
    return code;
}
