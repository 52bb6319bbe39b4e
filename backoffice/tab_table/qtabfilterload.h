#pragma once
// Helpers shared by the shops and equipment lists: the address check and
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

// A strictly dotted decimal IPv4 address ("010" is ten); false otherwise.
bool parseIPv4(const QString &text, QString *canonical);

// Starts path detached with params split like a command line; every
// "[{IP}]" in them is replaced by the parsed address. Empty path: nothing.
// Messages go through post(level, text).
void startProgram(const QString &path, const QString &params, const QString &address,
                  const std::function<void(int, const QString &)> &post);

} // namespace zuvtab
