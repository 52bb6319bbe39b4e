// Test helper loaded into a real ZUVf process as a Qt "generic" plugin
// (QT_QPA_GENERIC_PLUGINS=zuvautoanswer). Driven through the folder named by
// ZUV_AUTOANSWER_DIR:
//   boxes.txt  one line per modal box it answered: title TAB text (newlines as \n)
//   state.txt  the main window: visible, fullscreen, lamp style, status line
//   close      when this file appears (and no box is open), the main window is asked to close
//   close-on   holds the text of a box (as boxes.txt shows it): the main window
//              is asked to close right after that box is answered, in the same
//              step, before anything else runs (as a close request that comes
//              with the answer of a slow, loaded machine)
// Boxes are answered as the tests' own answer does (modal.h);
// ZUV_AUTOANSWER_REPLY=cancel answers question boxes with cancel instead of yes.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGenericPlugin>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>

#include "modal.h"

namespace {

QString oneLine(QString s)
{
    return s.replace('\\', "\\\\").replace('\n', "\\n").replace('\t', "\\t");
}

class AutoAnswer : public QObject
{
public:
    AutoAnswer() : m_dir(qEnvironmentVariable("ZUV_AUTOANSWER_DIR"))
    {
        connect(&m_timer, &QTimer::timeout, this, &AutoAnswer::tick);
        // Created while the application object is being built: start once
        // its event loop runs.
        QMetaObject::invokeMethod(this, [this] { m_timer.start(50); }, Qt::QueuedConnection);
    }

private:
    void tick()
    {
        if (m_dir.isEmpty() || !qobject_cast<QApplication *>(QCoreApplication::instance()))
            return;
        answerTop();
        writeState();
        const QString closeFile = QDir(m_dir).filePath("close");
        // As a user could: only once no box or dialog is open over the window.
        const bool boxOpen = QApplication::activeModalWidget() || QApplication::activePopupWidget();
        if (!boxOpen && QFile::exists(closeFile)) {
            QFile::remove(closeFile);
            if (QWidget *w = mainWindow())
                w->close();
        }
    }

    static QWidget *mainWindow()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("ZUVf"))
                return w;
        return nullptr;
    }

    void answerTop()
    {
        QWidget *w = QApplication::activeModalWidget();
        if (!w)
            w = QApplication::activePopupWidget();
        if (!w || !w->isVisible() || w == m_last)
            return;
        m_last = w;
        zuvtest::modal::Seen seen = zuvtest::modal::describe(w);
        QPointer<QWidget> p(w);
        if (w->objectName() == QLatin1String("QSelUser")) {
            // The login prompt (e.g. of the settings dialog) is cancelled.
            seen.text = QStringLiteral("login prompt");
            QTimer::singleShot(0, w, [this, p, text = seen.text] {
                if (auto *cancel = p ? p->findChild<QPushButton *>(QStringLiteral("pb_cancel")) : nullptr)
                    cancel->click();
                closeOn(text);
            });
        } else {
            const bool cancel = qEnvironmentVariable("ZUV_AUTOANSWER_REPLY") == QLatin1String("cancel");
            QTimer::singleShot(0, w, [this, p, cancel, text = seen.text] {
                if (p)
                    zuvtest::modal::reply(p, cancel ? QMessageBox::Cancel : QMessageBox::NoButton);
                closeOn(text);
            });
        }
        QFile f(QDir(m_dir).filePath("boxes.txt"));
        if (f.open(QIODevice::Append | QIODevice::Text)) {
            f.write((oneLine(seen.title) + '\t' + oneLine(seen.text) + '\n').toUtf8());
            f.close();
        }
    }

    void closeOn(const QString &answered)
    {
        QFile f(QDir(m_dir).filePath("close-on"));
        if (!f.open(QIODevice::ReadOnly) || oneLine(answered) != QString::fromUtf8(f.readAll()).trimmed())
            return;
        f.remove();
        if (QWidget *w = mainWindow())
            w->close();
    }

    void writeState()
    {
        QWidget *w = mainWindow();
        QString state;
        if (w) {
            const auto *lamp = w->findChild<QLabel *>(QStringLiteral("lb_syncstatus"));
            const auto *status = w->findChild<QLabel *>(QStringLiteral("lb_statbar"));
            state = QStringLiteral("visible=%1\nfullscreen=%2\nlamp=%3\nstatus=%4\n")
                        .arg(w->isVisible() ? 1 : 0)
                        .arg(w->isFullScreen() ? 1 : 0)
                        .arg(lamp ? lamp->styleSheet() : QString())
                        .arg(status ? oneLine(status->text()) : QString());
        }
        if (state == m_lastState)
            return;
        m_lastState = state;
        QSaveFile f(QDir(m_dir).filePath("state.txt"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Text)) {
            f.write(state.toUtf8());
            f.commit();
        }
    }

    QString m_dir;
    QTimer m_timer;
    QPointer<QWidget> m_last;
    QString m_lastState;
};

} // namespace

class AutoAnswerPlugin : public QGenericPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "autoanswer.json")
public:
    QObject *create(const QString &, const QString &) override { return new AutoAnswer; }
};

#include "autoanswer.moc"
