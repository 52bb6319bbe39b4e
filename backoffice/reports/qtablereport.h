#pragma once
// What the report windows that export their table to CSV share: the
// connection, the user, the receiver, the scope filter and the table itself.
#include <QMainWindow>
#include <QString>

class QLoadedUser;
class QReportQuery;
class QReportScope;
class QSqlDatabase;
class QStandardItemModel;
class QTableView;

class QTableReport : public QMainWindow
{
    Q_OBJECT
public:
    // Writes the table as shown (code empty: UTF-8, else Windows-1251).
    void export_to_csv(QString code, QString fileName);

protected:
    QTableReport(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent);
    // Today in both date edits; view made read-only, row-selecting and
    // sortable, over a new model.
    void setUpTable(QTableView *view);

    QStandardItemModel *m_model = nullptr;
    QSqlDatabase *m_db;
    QLoadedUser *m_user;
    QObject *m_receiver;
    QReportScope *m_scope = nullptr;
    QReportQuery *m_query; // the report's own statements

private:
    QTableView *m_view = nullptr;
};
