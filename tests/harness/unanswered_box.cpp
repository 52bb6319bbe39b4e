// Run by test_harness: shows a box nobody answers, then passes.
#include <QMessageBox>
#include <QObject>
#include <QTest>

#include "testsupport.h"

class UnansweredBox : public QObject
{
    Q_OBJECT
private slots:
    void boxNobodyAnswers()
    {
        QMessageBox::warning(nullptr, "Увага", "Несподіване вікно 42");
        QVERIFY(true);
    }
    void nextTestRuns() { QVERIFY(zuvtest::buildAppDir().size() > 0); }
};

QTEST_MAIN(UnansweredBox)
#include "unanswered_box.moc"
