#pragma once
// Table change tracking between back-office instances: the global table
// updat holds the time of each table's last stamped change, the temporary
// table updat_tmp (one per server connection) the stamps this instance saw
// when it last loaded each table.
#include <QObject>
#include <QString>

#include "qsqlrun.h"

class QSqlDatabase;

class QUpdateBD : public QObject
{
    Q_OBJECT
public:
    explicit QUpdateBD(QObject *parent = nullptr);

    // Name of the tracking table; the temporary copy is this + "_tmp".
    static const QString m_NameTable;

    // Creates updat and, while it is empty, gives it one stamped row per
    // table of the schema (but users) that the database dbName holds.
    static bool create(QString dbName, QSqlDatabase &db, QObject *receiver);
    // Makes sure this connection's updat_tmp exists and knows every name.
    static bool create_tmp(QSqlDatabase &db, QObject *receiver);
    // Stamps table with the server's time.
    static bool update(QString table, QSqlDatabase &db, QObject *receiver);
    // The stamp as a statement, also of a write's own transaction: it always
    // changes the row (a second later than the last stamp when the clock
    // has not moved on), so every stamp is seen, and two writes that stamp
    // one table queue on its row (on a cluster, the later one conflicts).
    // addRow: a table without a row gets one (a write that must queue).
    static SqlStatement stampStatement(const QString &table, bool addRow = false);
    // True when table was stamped after this connection last loaded it,
    // or when that cannot be told.
    static bool isUpdate(QString table, QSqlDatabase &db, QObject *receiver);
    // Records that this connection has loaded table's current state.
    static bool reRead(QString table, QSqlDatabase &db, QObject *receiver);
};
