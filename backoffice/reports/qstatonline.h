#pragma once
// On-line statistics: for one shop from a chosen day on, one row per moment
// at which a recorded interval of onoffline begins, one column per cash desk
// (column 0 holds the moment and the gateway's state), green on-line, red
// off-line.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QVariant>
#include <QVector>

#include "qtab.h"

class QComboBox;
class QDateEdit;
class QHBoxLayout;
class QReportQuery;
class QSqlQueryModel;

class QStatOnLine : public QTab
{
    Q_OBJECT
public:
    QStatOnLine(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, setting *settings, QWidget *parent);
    ~QStatOnLine() override;

    // One recorded interval; column -1: a cash desk without a column.
    struct Interval {
        int column;
        bool online;
        QDateTime start;
        QDateTime end; // invalid while current
    };
    // A row of the table: its moment, and per column -1 (no colour), 0 red, 1 green.
    struct Row {
        QDateTime moment;
        QVector<int> state;
    };
    // The rows from intervals ordered by start (then cash desk): one per new
    // start after midnight of day; each column takes the state of the
    // interval that covers the moment, the latest started one winning. One
    // pass over the intervals.
    static QList<Row> sweep(const QList<Interval> &intervals, int columns, const QDate &day);

public slots:
    void LoadData(uint id_shop);
    void ChangeGroup(int);
    void ChangeShop(int);
    void DateChang(QDate);

private:
    QVariant currentShop() const;
    // Loads the rows, and first the columns when the shop changed since
    // they were last read.
    void load();

    QHBoxLayout *layFilter;
    QComboBox *cbGroup;
    QComboBox *cbShop;
    QSqlQueryModel *modelShop;
    QDateEdit *deFrom;
    QDateEdit *deTo;
    QList<int> lstKass;
    QReportQuery *m_query;
    bool m_columnsDue = false; // the shop's cash desks are still to be read
};
