/*
 * Shared base for report windows. It holds the connection, the user, the receiver and a query
 * runner owned by the window. setUpTable must be called before export_to_csv, since export uses
 * the model and view that setUpTable stores.
 */
#include "reports/qtablereport.h"

#include <QAbstractItemView>
#include <QStandardItemModel>
#include <QTableView>

#include "qtab.h"
#include "reports/qreportquery.h"

QTableReport::QTableReport(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent)
    : QMainWindow(parent), m_db(db), m_user(user), m_receiver(receiver), m_query(new QReportQuery(db, this))
{
}

void QTableReport::setUpTable(QTableView *view)
{
    m_view = view;
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(true);
    // The model is parented to the view, so it is deleted together with the view.
    m_model = new QStandardItemModel(view);
    view->setModel(m_model);
}

void QTableReport::export_to_csv(QString code, QString fileName)
{
    QTab::export_to_csv(m_receiver, m_model, m_view, code, fileName);
}
