/*
 * Builds the SQL for the two receipt journals from one shared column table: the till's fcheks and
 * fz_zvit, and the chain's cheks and z_zvit. hasColumn decides which columns each journal has;
 * insertInto refuses at run time any column it rejects, and qualified asserts it. Shift-report
 * figures come from kZvitRules in two forms. ZvitFigures::add sums the rules over records in
 * memory and update writes the increments, while zvitFigureSql turns the same rules into one SQL
 * sum over fcheks.
 */
#include "journaltables.h"

#include "dbcharset.h"

namespace zuvjournal {

const char *tableName(JournalTable table) { return table == TillJournal ? "fcheks" : "cheks"; }

// Ids below CH_END exist in both journals, CH_SEND only in the till's, and CH_SHOP in both. Every
// other id below CH_ALL exists only in the chain's journal.
bool hasColumn(JournalTable table, ChekColumn column)
{
    if (column < 0)
        return false;
    if (column < CH_END)
        return true;
    if (column == CH_SEND)
        return table == TillJournal;
    if (column == CH_SHOP)
        return true;
    return table == ChainJournal && column < CH_ALL;
}

QStringList columnNames(JournalTable table)
{
    QStringList names;
    // Names come in enum order, which is not the column order createJournal gives the chain table.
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
    // A refused statement stays empty, so " VALUES" is never appended to it.
    return head.isEmpty() ? head : head + QStringLiteral(" VALUES");
}

namespace {

QString column(const char *name, const char *type)
{
    return QLatin1String(name) + QLatin1Char(' ') + QLatin1String(type);
}

// The statement from its columns and keys.
QString create(const char *table, const QStringList &columns, const QStringList &keys)
{
    // Example: "CREATE TABLE IF NOT EXISTS t (a INT,PRIMARY KEY(a)) DEFAULT CHARSET=utf8mb4".
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + QLatin1String(table) + QStringLiteral(" (")
           + (columns + keys).join(QLatin1Char(',')) + QLatin1Char(')') + QLatin1String(ZUV_TABLE_CHARSET);
}

const char kTillTime[] = "DATETIME DEFAULT 0";

} // namespace

QString createJournal(JournalTable table)
{
    QStringList columns;
    // The chain's journal leads with shop and till, the first parts of its primary key.
    if (table == ChainJournal)
        columns << column(kChekNames[CH_SHOP], kChekTypes[CH_SHOP]) << column(kChekNames[CH_KASS], kChekTypes[CH_KASS]);
    // In both journals the time column of the till table defaults to 0 instead of using the shared
    // type.
    for (int c = 0; c < CH_END; ++c)
        columns << column(kChekNames[c], table == TillJournal && c == CH_TIME ? kTillTime : kChekTypes[c]);
    if (table == TillJournal) {
        // The till's shop column has its own type, the same one addMissingColumns adds, so both
        // paths give the same definition.
        columns << column(kChekNames[CH_SEND], kChekTypes[CH_SEND]) << column(kChekNames[CH_SHOP], kTillShopType);
        QStringList keys{QStringLiteral("PRIMARY KEY(id_chek,id_position)")};
        for (const QString &index : tillJournalIndexes())
            keys << QStringLiteral("INDEX ") + index;
        return create(tableName(table), columns, keys);
    }
    return create(tableName(table), columns,
                  {QStringLiteral("PRIMARY KEY (id_shop, id_kass, id_chek, id_position)"),
                   // the last admission price of a goods item (the till's admission)
                   QStringLiteral("INDEX cheks_admission (id_type, id_good_cln_slujb, data_time)"),
                   QStringLiteral("CONSTRAINT fc_ch_id_shop FOREIGN KEY (id_shop) REFERENCES shops (id)"),
                   QStringLiteral("CONSTRAINT fc_ch_id_user FOREIGN KEY (id_user) REFERENCES users (id)"),
                   QStringLiteral("CONSTRAINT fc_ch_id_type FOREIGN KEY (id_type) REFERENCES type_check (id)")});
}

QStringList tillJournalIndexes()
{
    return {QStringLiteral("fcheks_send(isSend,id_chek)"), QStringLiteral("fcheks_shift(id_zvit,id_shop)")};
}

QStringList addMissingColumns(JournalTable table)
{
    if (table != TillJournal)
        return {};
    // Only fcheks is altered. ADD COLUMN IF NOT EXISTS adds id_shop where it is missing, and
    // repeating the statement changes nothing.
    return {QStringLiteral("ALTER TABLE ") + QLatin1String(tableName(table))
            + QStringLiteral(" ADD COLUMN IF NOT EXISTS ") + column(kChekNames[CH_SHOP], kTillShopType)};
}

QString tillShopNow(unsigned int kass)
{
    // Example: kass 7 gives "(SELECT IFNULL(MAX(id_shop),0) FROM fkassa WHERE id=7)". Kass 0 takes
    // the highest shop of any row, and a missing row gives 0.
    return QStringLiteral("(SELECT IFNULL(MAX(id_shop),0) FROM fkassa")
           + (kass == 0 ? QString() : QStringLiteral(" WHERE id=") + QString::number(kass)) + QLatin1Char(')');
}

QString createShifts(JournalTable table)
{
    QStringList columns;
    for (int c = 0; c < ZV_END; ++c) {
        columns << column(kZvitColumns[c].name, table == TillJournal && c == ZV_TIME ? kTillTime : kZvitTypes[c]);
        // Chain shifts get id_shop and id_kass right after the id column.
        if (c == ZV_ID && table == ChainJournal)
            columns << column("id_shop", "INT UNSIGNED") << column("id_kass", "INT UNSIGNED");
    }
    if (table == TillJournal) {
        columns << column(kChekNames[CH_SEND], kChekTypes[CH_SEND]);
        return create("fz_zvit", columns, {QStringLiteral("PRIMARY KEY(id_zzvit)")});
    }
    // A shift of a till moved while it was open has a row in each shop it sold in.
    return create("z_zvit", columns,
                  {QStringLiteral("PRIMARY KEY (id_zzvit, id_kass, id_shop)"),
                   QStringLiteral("CONSTRAINT fc_zz_id_shop FOREIGN KEY (id_shop) REFERENCES shops (id)"),
                   QStringLiteral("CONSTRAINT fc_zz_id_user FOREIGN KEY (id_user) REFERENCES users (id)"),
                   QStringLiteral("CONSTRAINT fc_zz_id_kass FOREIGN KEY (id_kass) REFERENCES kassa (id)")});
}

QString qualified(JournalTable table, ChekColumn column)
{
    // Checked only in debug builds, unlike insertInto.
    Q_ASSERT(hasColumn(table, column));
    return QLatin1String(tableName(table)) + QLatin1Char('.') + QLatin1String(kChekNames[column]);
}

QString qualifiedList(JournalTable table, std::initializer_list<ChekColumn> columns)
{
    QStringList out;
    for (ChekColumn c : columns)
        out << qualified(table, c);
    return out.join(QLatin1Char(','));
}

namespace {

bool holds(const ZvitTest &t, const qint64 (&record)[CH_END])
{
    // A test holds when equality matches t.equal: value 5 with equal false holds for any record
    // value other than 5.
    return (record[t.column] == t.value) == t.equal;
}

bool applies(const ZvitRule &rule, const qint64 (&record)[CH_END])
{
    // A rule never applies to a receipt of another type.
    if (record[CH_TYPE] != qint64(rule.kind))
        return false;
    bool any = false, all = true, tested = false;
    for (const ZvitTest &t : rule.when) {
        // Entries naming CH_END are skipped as empty.
        if (t.column == CH_END)
            continue;
        tested = true;
        const bool h = holds(t, record);
        any = any || h;
        all = all && h;
    }
    // A rule with no real tests applies to every record of its type; otherwise anyOf chooses OR
    // over AND.
    return !tested || (rule.anyOf ? any : all);
}

// "CAST(<column> AS SIGNED)": every column is summed signed, whatever its type.
QString signedColumn(ChekColumn column)
{
    return QStringLiteral("CAST(") + QLatin1String(kChekNames[column]) + QStringLiteral(" AS SIGNED)");
}

} // namespace

qint64 zvitAdds(const ZvitRule &rule, const qint64 (&record)[CH_END])
{
    if (!applies(rule, record))
        return 0;
    qint64 sum = 0;
    bool terms = false;
    for (const ZvitTerm &t : rule.adds) {
        if (t.column == CH_END)
            continue;
        terms = true;
        sum += t.sign * record[t.column];
    }
    // A rule with no terms counts records: each record it applies to adds 1.
    return terms ? sum : 1;
}

void ZvitFigures::add(const qint64 (&record)[CH_END], bool periodDocument)
{
    // A period document is summed only by rules marked periodAdds.
    for (const ZvitRule &r : kZvitRules)
        if (r.periodAdds || !periodDocument)
            value[r.figure] += zvitAdds(r, record);
}

QString ZvitFigures::update(QVariantList *binds, unsigned int shift) const
{
    QStringList set;
    for (const ZvitColumn c : zvitRuleFigures()) {
        // Zero increments are left out, so a record that changes nothing yields no statement.
        if (value[c] == 0)
            continue;
        const QLatin1String name(kZvitColumns[c].name);
        // Binds follow the SET order; the shift id is appended last for the WHERE.
        set << name + QLatin1Char('=') + name + QStringLiteral("+?");
        *binds << value[c];
    }
    if (set.isEmpty())
        return QString();
    *binds << qint64(shift);
    return QStringLiteral("UPDATE fz_zvit SET ") + set.join(QLatin1Char(',')) + QStringLiteral(" WHERE id_zzvit=?");
}

QList<ZvitColumn> zvitRuleFigures()
{
    QList<ZvitColumn> out;
    // Each figure is listed once, in column order, even when several rules feed it.
    for (int c = 0; c < ZV_END; ++c)
        for (const ZvitRule &r : kZvitRules)
            if (r.figure == c) {
                out << ZvitColumn(c);
                break;
            }
    return out;
}

QString zvitFigureSql(ZvitColumn figure)
{
    QStringList parts;
    for (const ZvitRule &r : kZvitRules) {
        if (r.figure != figure)
            continue;
        QStringList tests;
        for (const ZvitTest &t : r.when)
            if (t.column != CH_END)
                tests << signedColumn(t.column) + (t.equal ? QStringLiteral("=") : QStringLiteral("<>"))
                             + QString::number(t.value);
        // The condition is built from the type, then the tests joined by OR or AND. Rules without
        // periodAdds also get a NOT EXISTS that skips a receipt whose predecessor in the same
        // shift is a TC_MOVING record.
        QString condition = QStringLiteral("id_type=") + kindText(r.kind);
        if (!tests.isEmpty())
            condition += QStringLiteral(" AND (") + tests.join(r.anyOf ? QStringLiteral(" OR ") : QStringLiteral(" AND "))
                         + QLatin1Char(')');
        // Signed: receipt 0 has no number before it, and no unsigned underflow.
        if (!r.periodAdds)
            condition += QStringLiteral(" AND NOT EXISTS(SELECT 1 FROM fcheks m WHERE m.id_zvit=fcheks.id_zvit"
                                        " AND m.id_chek=CAST(fcheks.id_chek AS SIGNED)-1 AND m.id_type=")
                         + kindText(TC_MOVING) + QLatin1Char(')');
        // Example: terms +A and -B give "CAST(A AS SIGNED)-CAST(B AS SIGNED)". The first positive
        // term carries no '+'.
        QString amount;
        for (const ZvitTerm &t : r.adds)
            if (t.column != CH_END)
                amount += (t.sign < 0 ? QStringLiteral("-") : amount.isEmpty() ? QString() : QStringLiteral("+"))
                          + signedColumn(t.column);
        // Each rule becomes "IF(condition,amount,0)", or 1 in place of the amount when the rule
        // has no terms. The rules are joined with '+'.
        parts << QStringLiteral("IF(") + condition + QLatin1Char(',') + (amount.isEmpty() ? QStringLiteral("1") : amount)
                     + QStringLiteral(",0)");
    }
    // A figure that no rule feeds sums to the literal 0.
    return parts.isEmpty() ? QStringLiteral("0") : parts.join(QLatin1Char('+'));
}

} // namespace zuvjournal
