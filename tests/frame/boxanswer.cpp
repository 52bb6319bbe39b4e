// Test helper preloaded (LD_PRELOAD) into a program under test: it plays the
// user at the screen. Every message box that comes up is written to the file
// named by ZUV_TEST_BOXLOG ("box<TAB>title<TAB>text", line feeds as "|") and
// answered with its default button; the first time a main window shows,
// "window<TAB>object name" is written; once the file named by
// ZUV_TEST_QUIT_FILE exists, every window is closed as if by its close button.
// The login dialog is answered with ZUV_TEST_LOGIN and ZUV_TEST_PASSWORD when
// ZUV_TEST_LOGIN is set. Each time the shown menus of a main window change,
// "menus<TAB>title[entry,entry] title ..." is written (entries of the menus
// that permissions drive), and when a window is closed on request, the text
// of its message panel as "panel<TAB>text".
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>

#include "modal.h"

namespace {

void note(const QString &line)
{
    const QString path = qEnvironmentVariable("ZUV_TEST_BOXLOG");
    if (path.isEmpty())
        return;
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append)) {
        QString l = line;
        l.replace('\n', '|');
        f.write((l + '\n').toUtf8());
    }
}

QMainWindow *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<QMainWindow *>(w))
            if (w->isVisible())
                return m;
    return nullptr;
}

bool answerLogin(QWidget *modal)
{
    static QPointer<QWidget> seen;
    const QString login = qEnvironmentVariable("ZUV_TEST_LOGIN");
    if (login.isEmpty() || !modal || modal->objectName() != "QSelUser" || !modal->isVisible())
        return false;
    // A splash-screen window processes events while it is being shown,
    // before its dialog loop runs: answer at the next look.
    if (modal != seen) {
        seen = modal;
        return true;
    }
    seen = nullptr;
    auto *user = modal->findChild<QLineEdit *>("le_user");
    auto *pass = modal->findChild<QLineEdit *>("le_pass");
    auto *ok = modal->findChild<QPushButton *>("pb_ok");
    if (!user || !pass || !ok)
        return false;
    user->setText(login);
    pass->setText(qEnvironmentVariable("ZUV_TEST_PASSWORD"));
    note("login\t" + login);
    ok->click();
    return true;
}

void poll()
{
    static bool windowNoted = false;
    static QString menusNoted;
    if (QMainWindow *w = mainWindow()) {
        if (!windowNoted) {
            windowNoted = true;
            note("window\t" + w->objectName());
        }
        const QString menus = zuvtest::menuSnapshot(w);
        if (menus != menusNoted) {
            menusNoted = menus;
            note("menus\t" + menus);
        }
    }
    // The login dialog, a splash-screen window, is not always listed as modal.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (answerLogin(w))
            return;
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        if (box->isVisible()) {
            const zuvtest::modal::Seen seen = zuvtest::modal::describe(box);
            note("box\t" + seen.title + '\t' + seen.text);
            zuvtest::modal::reply(box);
            return;
        }
    }
    const QString quit = qEnvironmentVariable("ZUV_TEST_QUIT_FILE");
    if (!quit.isEmpty() && QFile::exists(quit) && !QApplication::activeModalWidget()) {
        if (QMainWindow *w = mainWindow())
            if (auto *panel = w->findChild<QTextEdit *>("messagePanel"))
                note("panel\t" + panel->toPlainText());
        QApplication::closeAllWindows();
    }
}

void startAnswering()
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, &poll);
    timer->start(30);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(startAnswering)
