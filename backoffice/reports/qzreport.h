#pragma once
// Z reports: one row per shift closing of z_zvit, or one totals row, for a
// group, shop or cash desk over dates or Z numbers, with the tax contained
// in the turnover; exported to CSV.
#include <QModelIndex>
#include <QList>
#include <QString>
#include <QStringList>

#include "reports/qtablereport.h"

namespace Ui {
class QZReport;
}

class QZReport : public QTableReport
{
    Q_OBJECT
public:
    QZReport(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent);
    ~QZReport() override;

    void InsertColumns();

    // The select part: rows, or the totals of the same columns.
    static QString selectPart(bool totals);

public slots:
    void showid(bool chek);
    void load();
    void ShopChanged();
    void GroupChanged();
    void dclicktable(QModelIndex index);

private:
    static QStringList headers();
    QList<int> initialWidths() const;
    void setWideColumns(bool wide);

    Ui::QZReport *ui;
};
