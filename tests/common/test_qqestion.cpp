/*
 * Tests a modal yes/no question dialog by first registering a callback with zuvtest::modal::onNext
 * and then calling QQestion::question or exec, which blocks until the dialog is answered. The
 * callback runs against the dialog once it is shown, sending keys or measuring it. The tests check
 * which keys answer 1 or 0, that a close request is refused, the button labels, the single OK
 * button in information mode, the wrapping of long text and Qt's Ukrainian standard texts.
 */
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QLabel>
#include <QList>
#include <QObject>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTranslator>

#include "qqestion.h"
#include "qttranslation.h"
#include "modal.h"
#include "testsupport.h"

class TestQQestion : public QObject
{
    Q_OBJECT

    // Sends keys to the dialog once it is up; returns the dialog's result.
    int run(bool information, QList<int> keys, bool tryClose = false)
    {
        // The callback has to be registered before question() is called, because that call does
        // not return until the dialog closes.
        zuvtest::modal::onNext([keys, tryClose](QWidget *w) {
            if (tryClose) {
                w->close();
                // With tryClose set, the close request must leave the dialog showing, so the keys
                // still decide the result.
                QVERIFY(w->isVisible());
            }
            for (int k : keys) {
                // Once a key has closed the dialog, the remaining keys are not sent.
                if (!w->isVisible())
                    break;
                QTest::keyClick(w, Qt::Key(k));
            }
        });
        return QQestion::question(nullptr, "Заголовок", "Текст питання", information);
    }

private slots:
    // Qt's own standard texts come in Ukrainian like the rest.
    void qtTextsInUkrainian()
    {
        QTranslator *t = installQtTranslation();
        QVERIFY(t);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString("Скасувати"));
        // The translator is removed and deleted so it does not carry over into later test
        // functions.
        QCoreApplication::removeTranslator(t);
        delete t;
    }

    void keys_data()
    {
        QTest::addColumn<bool>("information");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("result");
        QTest::newRow("return") << false << QList<int>{Qt::Key_Return} << 1;
        QTest::newRow("enter") << false << QList<int>{Qt::Key_Enter} << 1;
        QTest::newRow("backspace") << false << QList<int>{Qt::Key_Backspace} << 0;
        // Escape, Space, Tab and A leave the dialog open, so only the final Return answers it,
        // giving 1.
        QTest::newRow("others ignored") << false
            << QList<int>{Qt::Key_Escape, Qt::Key_Space, Qt::Key_Tab, Qt::Key_A, Qt::Key_Return} << 1;
        QTest::newRow("info return") << true << QList<int>{Qt::Key_Return} << 1;
        QTest::newRow("info backspace") << true << QList<int>{Qt::Key_Backspace} << 0;
    }
    void keys()
    {
        QFETCH(bool, information);
        QFETCH(QList<int>, keys);
        QFETCH(int, result);
        QCOMPARE(run(information, keys), result);
    }

    void closeRefusedUntilAnswered()
    {
        // Escape after the refused close still leaves the dialog open, and Backspace then answers
        // 0.
        QCOMPARE(run(false, {Qt::Key_Escape, Qt::Key_Backspace}, true), 0);
    }

    void buttonsAndInformationMode()
    {
        QQestion q(nullptr, false);
        auto buttons = q.findChildren<QPushButton *>();
        QStringList texts;
        for (auto *b : buttons)
            texts << b->text();
        QVERIFY(texts.contains("ТАК [Enter]"));
        QVERIFY(texts.contains("ВІДМІНИТИ [Bakspace]"));

        QQestion info(nullptr, true);
        int visible = 0;
        // Only buttons that are not hidden are counted, and exactly one of them, labelled OK, must
        // remain.
        for (auto *b : info.findChildren<QPushButton *>())
            if (!b->isHidden()) {
                ++visible;
                QCOMPARE(b->text(), QString("OK"));
            }
        QCOMPARE(visible, 1);
    }

    void longTextWraps()
    {
        const QString longText = QString("слово ").repeated(400);
        int width = 0;
        // The width is read while the dialog is showing, inside exec, before Return closes it.
        zuvtest::modal::onNext([&width](QWidget *w) {
            width = w->width();
            QTest::keyClick(w, Qt::Key_Return);
        });
        QQestion q(nullptr, false);
        QCOMPARE(q.exec("T", longText), 1);
        // On a single line, 400 repeated words would be far wider than half the desktop, so
        // passing this check shows the text wrapped.
        QVERIFY(width <= QApplication::desktop()->width() / 2);
    }
};

QTEST_MAIN(TestQQestion)
#include "test_qqestion.moc"
