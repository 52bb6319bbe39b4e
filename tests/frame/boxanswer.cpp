// Test helper preloaded (LD_PRELOAD) into a program under test: it plays the
// user at the screen. Every message box that comes up is written to the file
// named by ZUV_TEST_BOXLOG ("box<TAB>title<TAB>text", line feeds as "|") and
// answered with its default button; the first time a main window shows,
// "window<TAB>object name" is written; once the file named by
// ZUV_TEST_QUIT_FILE exists, every window is closed as if by its close button.
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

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

void poll()
{
    static bool windowNoted = false;
    if (!windowNoted) {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMainWindow *>(w) && w->isVisible()) {
                windowNoted = true;
                note("window\t" + w->objectName());
            }
        }
    }
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
        if (box->isVisible()) {
            note("box\t" + box->windowTitle() + '\t' + box->text());
            QAbstractButton *b = box->defaultButton();
            if (!b)
                b = box->escapeButton();
            if (!b && !box->buttons().isEmpty())
                b = box->buttons().first();
            if (b)
                b->click();
            return;
        }
    }
    const QString quit = qEnvironmentVariable("ZUV_TEST_QUIT_FILE");
    if (!quit.isEmpty() && QFile::exists(quit) && !QApplication::activeModalWidget())
        QApplication::closeAllWindows();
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
