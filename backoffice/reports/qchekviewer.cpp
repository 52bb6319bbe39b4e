/*
 * Lists the journal's documents for the chosen group, shop or cash desk over a date or Z-number
 * span, and shows one chosen document as HTML. load builds the list statement from the scope
 * combos and the span, runs it on the list query and fills the table model from the answer. A
 * double click reads a row's hidden cash desk, type and shop columns and starts the preview query,
 * whose answer showDocument turns into HTML. Each query is stopped before a new statement starts
 * on it. Figures read from rows go through QReportScope::Figures, and a failed read gives a
 * message instead of a value.
 */
#include "qchekviewer.h"
#include "ui_qchekviewer.h"

#include "journaltables.h"
#include "qmessevent.h"
#include "qsqlrun.h"
#include "qreportscope.h"
#include "qtab.h"

#include <QDateTime>
#include <QHash>
#include <QRegExpValidator>
#include <QStandardItemModel>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The shop's address is shown where the list spans shops; its id keeps the
// office documents of different shops (all on cash desk 0) apart.
enum ListColumn { CZvit, CChek, CKind, CSum, CTime, CKass, CType, CShop, CShopId, CCount };

// Quantity in thousandths: whole pieces, or kilograms with three decimals.
QString quantity(qint64 count, bool piece)
{
    return QReportScope::thousandths(count, piece ? 0 : 3);
}

// A document's time as the list shows it ("dd-MM-yy hh:mm:ss"), written
// digit by digit into text: a formatted QDateTime per row would cost more
// than reading the row. No valid time shows nothing.
const QString &listTime(const QVariant &value, QString *text)
{
    // Six two-digit parts and five separators make the 17 characters. Day 9 of month 1 starts the
    // text with "09-01-". The year is taken modulo 100, so every part fits in two digits.
    const QDateTime t = value.toDateTime();
    if (!t.isValid()) {
        text->clear();
        // The returned reference is text itself, so the next call overwrites it.
        return *text;
    }
    const QDate d = t.date();
    const QTime h = t.time();
    const int parts[] = {d.day(), d.month(), d.year() % 100, h.hour(), h.minute(), h.second()};
    const char after[] = {'-', '-', ' ', ':', ':', 0};
    text->resize(17);
    QChar *out = text->data();
    for (int i = 0; i < 6; ++i) {
        *out++ = QLatin1Char(char('0' + parts[i] / 10));
        *out++ = QLatin1Char(char('0' + parts[i] % 10));
        if (after[i])
            *out++ = QLatin1Char(after[i]);
    }
    return *text;
}

QString esc(const QVariant &v)
{
    // Journal values are HTML-escaped before they go into the preview, so a name holding < or &
    // shows as written.
    return v.toString().toHtmlEscaped();
}

} // namespace

QChekViewer::QChekViewer(QSqlDatabase *db, QLoadedUser *user, QObject *receiver, QWidget *parent)
    : QMainWindow(parent), ui(new Ui::QChekViewer), db(db), user(user), receiver(receiver),
      m_list(new QReportQuery(db, this)), m_preview(new QReportQuery(db, this, m_list))
{
    ui->setupUi(this);
    // An empty widget set as a dock's title bar hides the dock's title.
    ui->dockWidget->setTitleBarWidget(new QWidget(ui->dockWidget));
    ui->dockWidget_2->setTitleBarWidget(new QWidget(ui->dockWidget_2));
    QReportScope::setUpSpan(ui->de_start, ui->de_end, ui->le_start, ui->le_end);
    // The model is set before the columns are inserted, because the columns are written onto both
    // the model and the view.
    ui->tv_list_cheks->setModel(&model);
    InsertColumnsListCheks();
    ui->tv_list_cheks->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tv_list_cheks->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tv_list_cheks->setSortingEnabled(true);
    // The scope is built after setupUi, because it takes the group, shop and cash-desk combos.
    m_scope = new QReportScope(db, user, receiver, ui->cb_group, ui->cb_shop, ui->cb_kass,
                               QStringLiteral("QChekViewer"), this);

    connect(ui->cb_show_id, &QCheckBox::toggled, this, &QChekViewer::showid);
    connect(ui->pb_load, &QPushButton::clicked, this, &QChekViewer::load);
    connect(ui->tv_list_cheks, &QAbstractItemView::doubleClicked, this, &QChekViewer::dclicktable);

    // A kind filter to come: the items are offered, nothing reads them yet.
    ui->cb_type->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 1px }"));
    const QStringList kinds{tr("продаж"), tr("знижка"), tr("оплата"), tr("внесення")};
    auto *types = new QStandardItemModel(ui->cb_type);
    for (int i = 0; i < kinds.size(); ++i) {
        auto *item = new QStandardItem(kinds.at(i));
        // QStandardItem::setData with no role stores the values 1 to 4, in order, under
        // Qt::UserRole + 1.
        item->setData(i + 1);
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        item->setData(Qt::Unchecked, Qt::CheckStateRole);
        types->appendRow(item);
    }
    ui->cb_type->setModel(types);
}

QChekViewer::~QChekViewer()
{
    delete ui;
}

void QChekViewer::InsertColumnsListCheks()
{
    // The nine headers follow ListColumn from CZvit to CShopId. Widths are given for the first
    // five only.
    QStringList headers{tr("звіт"),   tr("номер"), tr("чек"), tr("сума / кількість"), tr("дата час"),
                        QStringLiteral("id_kass"), QStringLiteral("id_type"), tr("магазин"),
                        QStringLiteral("id_shop")};
    const QFontMetrics fm(font());
    const QList<int> widths{fm.horizontalAdvance(headers[0]) + 20, fm.horizontalAdvance(headers[1]) + 20,
                            fm.horizontalAdvance(headers[2]) + 50, fm.horizontalAdvance(headers[3]) + 10,
                            fm.horizontalAdvance(QStringLiteral("01-01-15/12:12:00")) + 20};
    QTab::InsertColumns(&headers, widths, &model, ui->tv_list_cheks);
    // These columns stay in the model hidden, because dclicktable reads them. fillList shows CShop
    // again when the list spans shops.
    ui->tv_list_cheks->setColumnHidden(CKass, true);
    ui->tv_list_cheks->setColumnHidden(CType, true);
    ui->tv_list_cheks->setColumnHidden(CShop, true);
    ui->tv_list_cheks->setColumnHidden(CShopId, true);
}

void QChekViewer::showid(bool chek)
{
    // A checked cb_show_id also makes listStatement take the span from the Z-number edits instead
    // of the dates.
    ui->de_start->setVisible(!chek);
    ui->de_end->setVisible(!chek);
    ui->le_start->setVisible(chek);
    ui->le_end->setVisible(chek);
}

void QChekViewer::GroupChanged(QString)
{
    m_scope->GroupChanged();
}

void QChekViewer::ShopChanged(QString)
{
    m_scope->ShopChanged();
}

QString QChekViewer::kindName(int idType)
{
    // Types 7 and 8 are the kinds whose list row shows a summed quantity instead of an amount.
    switch (idType) {
    case 3: return tr("продаж");
    case 4: return tr("внесення");
    case 5: return tr("вилучення");
    case 6: return tr("повернення");
    case 7: return tr("прийом");
    case 8: return tr("переміщення");
    case 10: return tr("Z-звіт");
    default: return tr("невідомо");
    }
}

bool QChekViewer::listStatement(SqlStatement *out)
{
    using namespace zuvjournal;
    // Qualifies a journal column with the journal's table name, so it cannot be confused with a
    // column of the joined shops table.
    auto c = [](ChekColumn column) { return qualified(ChainJournal, column); };
    QString range;
    // The span is written into range as either Z numbers or times. A refused field ends here
    // without a statement.
    if (!QReportScope::range(ui->cb_show_id->isChecked(), c(CH_ZVIT), ui->le_start->text(), ui->le_end->text(),
                             c(CH_TIME), ui->de_start->date(), ui->de_end->date(), receiver, &range))
        return false;
    const QString journal = QLatin1String(tableName(ChainJournal));
    const QReportScope::Sql scope = m_scope->condition(journal, true);
    // A sale keeps only its payment record; sale lines, client records and
    // hand-overs are never listed.
    // The other columns are one row's own, aggregated for any server mode.
    QStringList kinds;
    for (RecordKind k : {TC_PAYMENT, TC_CASH_IN, TC_CASH_OUT, TC_RETURN, TC_ADMISSION, TC_MOVING, TC_ZREPORT})
        kinds << kindText(k);
    const QString listed = kinds.join(',');
    // Grouping by shop, number and cash desk gives one row per document. The result columns are
    // read by position in fillList: 0 Z number, 1 number, 2 type, 3 amount, 4 time, 5 cash desk, 6
    // summed count, 7 shop id, 8 address.
    const QString statement =
        "SELECT MAX(" + c(CH_ZVIT) + ")," + c(CH_CHEK) + ",MAX(" + c(CH_TYPE) + "),MAX(" + c(CH_SUMMA) + "),MAX("
        + c(CH_TIME) + ")," + c(CH_KASS) + ",SUM(" + c(CH_COUNT) + ")," + c(CH_SHOP) + ",MAX(shops.address) FROM "
        + journal + " LEFT JOIN shops ON " + c(CH_SHOP) + "=shops.id " + scope.join + scope.where + c(CH_TYPE)
        + " IN (" + listed + ") AND " + range + " GROUP BY " + qualifiedList(ChainJournal, {CH_SHOP, CH_CHEK, CH_KASS});
    *out = SqlStatement{statement, scope.values};
    return true;
}

void QChekViewer::fillList(const QReportQuery::Rows &found)
{
    // Sorting would move rows under the fill.
    const bool sorting = ui->tv_list_cheks->isSortingEnabled();
    // The previous sorting setting is restored at the end.
    ui->tv_list_cheks->setSortingEnabled(false);
    QReportScope::Figures figure;
    // A month holds a few kinds of documents only: each kind's name is
    // looked up once, not once a row.
    QHash<int, QString> kinds;
    const int rows = found.size();
    // The rows exist before loadValue writes into them.
    model.setRowCount(rows);
    // The rows are filled quietly (a load announces nothing) and shown once;
    // every column of a row is written, and no other role is ever set.
    model.startLoad();
    QString text;
    for (int r = 0; r < rows; ++r) {
        const QVariantList &v = found.at(r);
        const QVariant &typeValue = v.at(2);
        const int type = typeValue.toInt();
        // Types 7 and 8 show the summed count as kilograms with three decimals. Every other type
        // shows its amount in hundredths.
        const bool counted = type == 7 || type == 8;
        auto kind = kinds.constFind(type);
        if (kind == kinds.constEnd())
            kind = kinds.insert(type, kindName(type));
        model.loadValue(r, CZvit, v.at(0).toString());
        model.loadValue(r, CChek, v.at(1).toString());
        model.loadValue(r, CKind, *kind);
        // figure records a failed read instead of stopping, so the whole list is checked once
        // after the loop.
        model.loadValue(r, CSum, counted ? quantity(figure(v.at(6)), false) : QReportScope::hundredths(figure(v.at(3))));
        model.loadValue(r, CTime, listTime(v.at(4), &text));
        model.loadValue(r, CKass, v.at(5).toString());
        model.loadValue(r, CType, typeValue.toString());
        model.loadValue(r, CShop, v.at(8).toString());
        // The shop column holds the address from position 8, and the hidden id column holds
        // position 7.
        model.loadValue(r, CShopId, v.at(7).toString());
    }
    model.finishLoad();
    if (figure.failed()) {
        // no figure rather than a made-up one
        model.setRowCount(0);
        ZUV_POST(receiver, MSG_CRITICAL, figure.message());
    }
    if (model.rowCount() > 0)
        emit model.dataChanged(model.index(0, 0), model.index(model.rowCount() - 1, CCount - 1));
    // one shop or one cash desk chosen: every row is of that shop
    ui->tv_list_cheks->setColumnHidden(CShop, ui->cb_shop->currentIndex() > 0 || ui->cb_kass->currentIndex() > 0);
    ui->tv_list_cheks->setSortingEnabled(sorting);
}

void QChekViewer::load()
{
    // A refused filter leaves no earlier run to fill the list under it.
    m_list->stop();
    SqlStatement list;
    if (!listStatement(&list))
        return;
    // The statement is captured by value so that the error text can quote it.
    m_list->start({list}, [this, list](const QReportQuery::Result &r) {
        if (r.ok()) {
            fillList(r.tables.at(0));
        } else {
            // none of an earlier filter's rows stays on screen
            fillList({});
            ZUV_POST(receiver, MSG_CRITICAL, SqlRun::errorText(SqlRun::Form::Office, list.text, r.error));
        }
        // listed is emitted after a failure too, when the list is empty.
        emit listed();
    });
}

void QChekViewer::dclicktable(QModelIndex index)
{
    const int row = index.row();
    showChekOrZvit(model.index(row, CKass).data().toString(), model.index(row, CChek).data().toString(),
                   model.index(row, CType).data().toString(), model.index(row, CShopId).data().toString());
}

bool QChekViewer::shopShown() const
{
    return !ui->tv_list_cheks->isColumnHidden(CShop);
}

QString QChekViewer::preview() const
{
    return m_html;
}

void QChekViewer::showChekOrZvit(QString idKass, QString idChek, QString idType, QString idShop)
{
    using namespace zuvjournal;
    // Only sales (3), Z reports (10) and admissions (7) have a preview. Any other type stops a
    // running preview and clears the one shown.
    if (idType != "3" && idType != "10" && idType != "7") {
        m_preview->stop();
        m_html.clear();
        ui->te_chek_view->setHtml(m_html);
        return;
    }
    // The keys bind in the receipt clause's order: cash desk, number, then shop when one is given.
    QVariantList keys{idKass.toUInt(), idChek.toUInt()};
    auto c = [](ChekColumn column) { return qualified(ChainJournal, column); };
    const QString journal = QLatin1String(tableName(ChainJournal));
    // one receipt: its till and number, and its shop when known (the
    // offices of all shops number on cash desk 0)
    QString receipt = " WHERE " + c(CH_KASS) + "=? AND " + c(CH_CHEK) + "=?";
    if (!idShop.isEmpty()) {
        receipt += " AND " + c(CH_SHOP) + "=?";
        keys << idShop.toUInt();
    }
    // The head gives the address, the cash desk's advertising_str, the time and the Z number, at
    // positions 0 to 3. LIMIT 1 takes them from a single line of the document.
    const QString head = "SELECT shops.address,kassa.advertising_str," + qualifiedList(ChainJournal, {CH_TIME, CH_ZVIT})
                         + " FROM " + journal + " LEFT JOIN shops ON shops.id=" + c(CH_SHOP)
                         + " LEFT JOIN kassa ON kassa.id=" + c(CH_KASS) + receipt + " LIMIT 1";
    QVector<SqlStatement> statements{{head, keys}};
    // A Z report needs the head only. A sale reads its lines' type, item, name, count, price,
    // amount, discount and flag. An admission reads item, name, count, code and flag.
    if (idType != "10")
        statements << SqlStatement{"SELECT "
                                       + (idType == "3" ? columnList({CH_TYPE, CH_ITEM, CH_NAME, CH_COUNT, CH_PRICE,
                                                                      CH_SUMMA, CH_DIS_BON_BEZ2, CH_FLAG})
                                                        : columnList({CH_ITEM, CH_NAME, CH_COUNT, CH_CODE, CH_FLAG}))
                                       + " FROM " + journal + receipt,
                                   keys};
    // The statements are captured so that an error message can quote the one r.failed points at.
    m_preview->start(statements, [this, statements, idType, idChek](const QReportQuery::Result &r) {
        showDocument(statements, r, idType, idChek);
    });
}

void QChekViewer::showDocument(const QVector<SqlStatement> &statements, const QReportQuery::Result &r,
                               const QString &idType, const QString &idChek)
{
    if (!r.ok()) {
        ZUV_POST(receiver, MSG_CRITICAL,
                 SqlRun::errorText(SqlRun::Form::Office, statements.at(r.failed).text, r.error));
        return;
    }
    // No head row means no line matched the keys.
    if (r.tables.at(0).isEmpty()) {
        ZUV_POST(receiver, MSG_CRITICAL, tr("Відсутні дані: документ №%1 не знайдено.").arg(idChek));
        return;
    }
    const QVariantList &first = r.tables.at(0).first();
    const QString address = esc(first.at(0));
    const QString kass = esc(first.at(1));
    const QDateTime time = first.at(2).toDateTime();
    const QString zvit = esc(first.at(3));
    const QString chek = idChek.toHtmlEscaped();

    QString html = QStringLiteral("<html><head></head><body>");
    if (idType == "3")
        html += "<center>" + tr("Чек № ") + chek + "</center><center>" + address + "</center><center>" + kass
                + "</center><hr>";
    else if (idType == "10")
        html += "<center>" + tr("Звіт № ") + zvit + "</center><center>" + address + "</center><center>" + kass
                + "</center><hr>";
    else
        html += "<center>" + tr("Чек № ") + chek + tr("ПРИЙОМ") + "</center><center>" + address
                + "</center><center>" + kass + "</center>";

    if (idType != "10") {
        const QString cells = QStringLiteral("<table width=100%><tr><td width=33% align=left>%1</td>"
                                             "<td width=33% align=center>%2</td><td width=33% align=right>%3</td>"
                                             "</tr></table>");
        QReportScope::Figures figure;
        // An admission line shows its name, then the item, the code and the count, with the flag
        // choosing whole pieces or three decimals. A sale line shows its count, price and amount.
        for (const QVariantList &v : r.tables.at(1)) {
            if (idType == "7") {
                html += "<hr>" + esc(v.at(1))
                        + cells.arg(esc(v.at(0)), esc(v.at(3)),
                                    quantity(figure(v.at(2)), v.at(4).toBool()) + tr("шт."));
            } else if (v.at(0).toInt() == 1) {
                html += esc(v.at(2))
                        + cells.arg(quantity(figure(v.at(3)), v.at(7).toBool()),
                                    QReportScope::hundredths(figure(v.at(4))), QReportScope::hundredths(figure(v.at(5))));
            } else {
                html += "<font size=+1>" + tr("невідомий тип") + "</font><br>";
            }
        }
        // On a failed read the message is posted and the page is neither stored nor shown.
        if (figure.failed()) {
            ZUV_POST(receiver, MSG_CRITICAL, figure.message());
            return;
        }
    }
    html += "<hr><table width=100%><tr><td width=50%>" + time.toString(QStringLiteral("dd-MM-yyyy"))
            + "</td><td width=50% align=right>" + time.toString(QStringLiteral("hh:mm:ss"))
            + "</td></tr></table></body></html>";
    // The page is kept so that preview() returns what is shown.
    m_html = html;
    ui->te_chek_view->setHtml(m_html);
}
