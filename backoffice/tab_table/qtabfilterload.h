#pragma once
// Helpers shared by the shops and equipment lists: the filtered load with
// bound values, the refresh after a saved dialog that keeps the filters, and
// the start of a configured outside program with a row's address.
#include <QModelIndex>
#include <QString>
#include <QVariantList>
#include <functional>

class QObject;
class QSqlDatabase;
class QSqlQuery;
class QStandardItemModel;

namespace zuvtab {

// What a filtered list needs of its tab.
struct ListTarget {
    QSqlDatabase *db;
    QStandardItemModel *model;
    QString query;   // the tab's select text, without WHERE or LIMIT
    QString table;   // change-tracking key
    QObject *receiver;
    std::function<void(int, const QString &)> post;            // message to the tab's receiver
    std::function<void(QSqlQuery &)> fillAll;                 // showInModel(query)
    std::function<void(QSqlQuery &, int, int)> fillRow;       // showInModel(query, column, row)
};

// Count over countSql + condition, then the select + condition limited to the
// count (no select at all for 0; no limit when the count fails). values are
// bound to the "?" of the condition in order, in both statements.
void loadFiltered(const ListTarget &t, const QString &countSql, const QString &condition,
                  const QVariantList &values);

// After a dialog saved row id: when another instance changed the table since
// the last load, stamps it and calls fullReload (the tab's own filtered load);
// otherwise stamps it and re-reads that one row ("<idColumn>=id" appended).
void refreshAfterSave(const ListTarget &t, const QString &idColumn, const QString &id,
                      const QModelIndex &index, bool isNew, const std::function<void()> &fullReload);

// A strictly dotted decimal IPv4 address ("010" is ten); false otherwise.
bool parseIPv4(const QString &text, QString *canonical);

// Starts path detached with params split like a command line; every
// "[{IP}]" in them is replaced by the parsed address. Empty path: nothing.
// Messages go through post(level, text).
void startProgram(const QString &path, const QString &params, const QString &address,
                  const std::function<void(int, const QString &)> &post);

} // namespace zuvtab
