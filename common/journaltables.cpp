#include "journaltables.h"


namespace zuvjournal {

const char *tableName(JournalTable table) { return table == TillJournal ? "fcheks" : "cheks"; }

bool hasColumn(JournalTable table, ChekColumn column)
{
    if (column < 0)
        return false;
    if (column < CH_END)
        return true;
    if (column == CH_SEND)
        return table == TillJournal;
    return table == ChainJournal && column < CH_ALL;
}

QStringList columnNames(JournalTable table)
{
    QStringList names;
    for (int c = 0; c < CH_ALL; ++c)
        if (hasColumn(table, ChekColumn(c)))
            names << QLatin1String(kChekNames[c]);
    return names;
}

QString columnList(std::initializer_list<ChekColumn> columns)
{
    QStringList names;
    for (ChekColumn c : columns)
        names << QLatin1String(kChekNames[c]);
    return names.join(QLatin1Char(','));
}

QString insertInto(JournalTable table, std::initializer_list<ChekColumn> columns)
{
    // Checked in every build: a statement naming a column the table lacks
    // is never written; the empty text fails where it is run and is reported.
    for (ChekColumn c : columns) {
        if (!hasColumn(table, c)) {
            qCritical("journal: %s has no column %d", tableName(table), int(c));
            return QString();
        }
    }
    return QStringLiteral("INSERT INTO ") + QLatin1String(tableName(table)) + QLatin1Char('(') + columnList(columns)
           + QLatin1Char(')');
}

QString insertHead(JournalTable table, std::initializer_list<ChekColumn> columns)
{
    const QString head = insertInto(table, columns);
    return head.isEmpty() ? head : head + QStringLiteral(" VALUES");
}

} // namespace zuvjournal
