#pragma once
// Sales by article: the sale lines of cheks over a span of shifts, one row
// per goods item and price (and day), filtered by goods groups, with the
// bonus paid, the weight, the pieces and the amount; exported to CSV.
#include <QDate>
#include <QString>

#include "reports/qtablereport.h"

class QComboBox;

namespace Ui {
class QArtReport;
}

class QArtReport : public QTableReport
{
    Q_OBJECT
public:
    QArtReport(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent);
    ~QArtReport() override;

    void InsertColumns();

    // The first Z number when no shift closed on the first day, and the
    // last one for the last day: together they take every shift.
    static constexpr const char *NO_FIRST = "0";
    static constexpr const char *NO_LAST = "4294967295";

public slots:
    void load();
    void GroupChanged(QString);
    void ShopChanged(QString);
    void KassChanged(int);
    void calcsum();
    void changDateStart(QDate);
    void changDateEnd(QDate);

private:
    // Fills box with the Z numbers of the shifts in scope closed on day.
    void fillShifts(QComboBox *box, const QDate &day, const QString &none, bool lastCurrent,
                    const QString &noneText = QString());

    Ui::QArtReport *ui;
    qint64 m_bonusPaid = 0; // kopecks, of the rows shown
};
