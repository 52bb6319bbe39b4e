// The wordings of a failed statement: one table of every form the messages
// keep, and the transaction guard's report posted where its caller says.
#include <QSqlQuery>
#include <QTest>

#include "msgsink.h"
#include "qsqlrun.h"

class TestSqlRun : public QObject
{
    Q_OBJECT
private slots:
    void forms_data()
    {
        QTest::addColumn<int>("form");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<QString>("text");
        const QString longer = QString(499, 'a') + "bc";
        const QString cut = QString(499, 'a') + "b";
        const auto row = [](const char *name, SqlRun::Form form, const QString &statement, const QString &text) {
            QTest::newRow(name) << int(form) << statement << text;
        };
        row("usual", SqlRun::Form::Usual, "SELECT 1", "Помилка запиту:\nSELECT 1\nE");
        row("usual cut at 500", SqlRun::Form::Usual, longer, "Помилка запиту:\n" + cut + "\nE");
        row("whole", SqlRun::Form::Whole, longer, "Помилка запиту:\n" + longer + "\nE");
        row("lined", SqlRun::Form::Lined, "SELECT 1", "Помилка запиту\nSELECT 1\nE");
        row("joined", SqlRun::Form::Joined, "SELECT 1", "Помилка запитуSELECT 1\nE");
        row("glued", SqlRun::Form::Glued, "SELECT 1", "Помилка запиту:SELECT 1\nE");
        row("spaced", SqlRun::Form::Spaced, "SELECT 1", "Помилка запиту SELECT 1 E");
        row("bare", SqlRun::Form::Bare, "SELECT 1", "Помилка запитуSELECT 1E");
        row("led", SqlRun::Form::Led, "SELECT 1", "Помилка запиту SELECT 1E");
        row("load", SqlRun::Form::Load, longer, "Помилка запиту.\n" + longer + "\nE");
        row("prepare", SqlRun::Form::Prepare, "SELECT ?", "Помилка prepare:\nSELECT ?\nE");
    }
    void forms()
    {
        QFETCH(int, form);
        QFETCH(QString, statement);
        QFETCH(QString, text);
        QCOMPARE(SqlRun::errorText(SqlRun::Form(form), statement, QStringLiteral("E")), text);
        if (SqlRun::Form(form) == SqlRun::Form::Usual)
            QCOMPARE(SqlRun::errorText(statement, QStringLiteral("E")), text);
    }

    // The back office shows a message's place as its box's title: the
    // guard's report carries its caller's place, form and level.
    void reporterPostsAtCallersPlace()
    {
        zuvtest::MsgSinkT<QObject> sink;
        const auto report = SqlRun::reporter(&sink, QStringLiteral("In file: caller line: 7"), SqlRun::Form::Whole,
                                             QMessEvent::MSG_WARNING);
        report(QStringLiteral("COMMIT"), QSqlQuery());
        const auto msgs = sink.take();
        QCOMPARE(msgs.size(), 1);
        QCOMPARE(msgs[0].place, QStringLiteral("In file: caller line: 7"));
        QCOMPARE(msgs[0].level, QMessEvent::MSG_WARNING);
        QVERIFY2(msgs[0].text.startsWith("Помилка запиту:\nCOMMIT\n"), qPrintable(msgs[0].text));
    }
};

QTEST_MAIN(TestSqlRun)
#include "test_sqlrun.moc"
