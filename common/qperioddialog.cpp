/*
 * Holds the rubbish table shared by the period dialogs and the difference display of the closing
 * form. setUpRubbish ties a seven-column model to the view and the quantity delegate. Rows come
 * either from a query or one at a time. Each committed quantity edit makes CalcRubish recompute
 * that row's cost from its price and count, then push the totals to the count boxes and the sum
 * box. The model keeps values as text; cell() parses them back into integers (thousandths or
 * kopecks) whenever they are summed. Shown windows are kept inside the available area of their
 * screen.
 */
#include "qperioddialog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>

#include "fixedpoint.h"
#include "fixedspin.h"
#include "qcloseperiodform.h"
#include "qperioddelegates.h"

QPeriodDialog::QPeriodDialog(QWidget *parent) : QDialog(parent) {}

QPeriodDialog::~QPeriodDialog() = default;

void QPeriodDialog::setUpRubbish(QTableView *view, QPeriodQtyDelegate *delegate, QComboBox *paymentKinds,
                                 const QList<QDoubleSpinBox *> &countBoxes, QDoubleSpinBox *sumBox)
{
    paymentKinds->addItem(tr("Оплата готівкою"));
    paymentKinds->addItem(tr("Оплата безготівкою"));
    // Index 1 is the cashless entry added just above.
    paymentKinds->setCurrentIndex(1);
    rubbishView = view;
    this->delegate = delegate;
    // The closing dialog creates the delegate without a parent; reparenting it here makes the
    // dialog delete it.
    delegate->setParent(this); // lives as long as the dialog
    this->countBoxes = countBoxes;
    this->sumBox = sumBox;
    model = new QStandardItemModel(view);
    model->setColumnCount(7);
    model->setHorizontalHeaderLabels({"id", "shcode", "tax", tr("  назва  "), tr("ціна"), tr("кількість"),
                                      tr("вартість")});
    view->setModel(model);
    view->setItemDelegate(delegate);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    // No direct edits: the quantity editor opens only through dClickRubish.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(true);
    // Hides the id, barcode and tax columns, 0 to 2.
    for (int c = C_ID; c <= C_TAX; ++c)
        view->setColumnHidden(c, true);
    connect(view, &QTableView::doubleClicked, this, &QPeriodDialog::dClickRubish);
    connect(delegate, &QPeriodQtyDelegate::changmodel, this, &QPeriodDialog::CalcRubish);
}

void QPeriodDialog::fitRubbishHeaders()
{
    for (int c = 0; c < model->columnCount(); ++c)
        rubbishView->setColumnWidth(
            c, rubbishView->fontMetrics().horizontalAdvance(model->headerData(c, Qt::Horizontal).toString()) + 40);
}

bool QPeriodDialog::addRubbishRows(QSqlQuery &q, QString *unread)
{
    struct Row {
        QString id, barcode, tax, name;
        qint64 price;
    };
    QList<Row> rows;
    // All rows are read before any is added, so a price that fails to read leaves the table
    // unchanged.
    while (q.next()) {
        Row r{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString(), 0};
        if (!Fixed::serverUnits(q.value(4), 0, Fixed::Extra::Refuse, &r.price)) {
            *unread = tr("Ціну товару %1 не вдалося прочитати: \"%2\".").arg(r.id, q.value(4).toString());
            return false;
        }
        rows << r;
    }
    for (const Row &r : rows)
        addRubbishRow(r.id, r.barcode, r.tax, r.name, r.price);
    return true;
}

void QPeriodDialog::addRubbishRow(const QString &id, const QString &barcode, const QString &tax,
                                  const QString &name, qint64 priceKop)
{
    const int row = model->rowCount();
    model->insertRow(row);
    // Quantity and cost start as zero text, with the three and two decimals that cell() parses.
    const QStringList cells{id, barcode, tax, name, Fixed::money(priceKop), "0.000", "0.00"};
    for (int c = 0; c < cells.size(); ++c)
        model->setData(model->index(row, c), cells.at(c), Qt::EditRole);
}

qint64 QPeriodDialog::cell(int row, int col) const
{
    qint64 value = 0;
    // The quantity column is parsed with 3 decimals, every other column with 2.
    Fixed::parse(model->index(row, col).data().toString(), Fixed::rules(col == C_COUNT ? 3 : 2, Fixed::Extra::Round),
                 &value);
    return value;
}

void QPeriodDialog::rubbishTotals(qint64 *count, qint64 *sum) const
{
    *count = 0;
    *sum = 0;
    for (int r = model->rowCount() - 1; r >= 0; --r) {
        *count += cell(r, C_COUNT);
        *sum += cell(r, C_COST);
    }
}

void QPeriodDialog::CalcRubish(QModelIndex index)
{
    qint64 count = 0, sum = 0;
    // An invalid index skips the row update and leaves count and sum at 0, so the boxes are reset
    // to zero.
    if (index.isValid()) {
        const int row = index.row();
        const qint64 cost = Fixed::lineCost(cell(row, C_PRICE), cell(row, C_COUNT));
        model->setData(model->index(row, C_COST), Fixed::text(cost, 2), Qt::EditRole);
        rubbishTotals(&count, &sum);
    }
    // Every count box gets the same quantity total.
    for (QDoubleSpinBox *box : qAsConst(countBoxes))
        Fixed::setSpin(box, count, 3);
    Fixed::setSpin(sumBox, sum, 2);
}

void QPeriodDialog::dClickRubish(QModelIndex index)
{
    if (!index.isValid())
        return;
    // Whichever column was clicked, editing moves to the row's quantity cell; the delegate's
    // commit then leads to CalcRubish.
    const QModelIndex quantity = model->index(index.row(), C_COUNT);
    rubbishView->setCurrentIndex(quantity);
    rubbishView->edit(quantity);
}

void QPeriodDialog::clos()
{
    // Result is set to 0 before closing, so an exec() caller reads 0.
    setResult(0);
    close();
}

QClosePeriodCore::QClosePeriodCore(QWidget *parent) : QPeriodDialog(parent), ui(new Ui_QClosePeriod)
{
    ui->setupUi(this);
    setWindowTitle(tr("закриття періоду"));
    // The quantity total goes both to the rubbish count box and to the weight box, so the weighed
    // remainder equals what goes out as rubbish.
    setUpRubbish(ui->tv_rubbish, new QClosePeriodDelegate(nullptr), ui->cb_type_paym,
                 {ui->sp_rubbish_count, ui->sp_weight}, ui->sp_rubbish_cost);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QClosePeriodCore::clos);
    // A change to either box of the weight pair redraws the weight difference.
    for (QDoubleSpinBox *box : {ui->sp_weight, ui->sp_weight_doc})
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &QClosePeriodCore::changWeight);
    for (QDoubleSpinBox *box : {ui->sp_lux, ui->sp_lux_doc})
        connect(box, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &QClosePeriodCore::changLux);
}

QClosePeriodCore::~QClosePeriodCore()
{
    delete ui;
}

void QClosePeriodCore::showDocuments(qint64 weightDoc, qint64 luxDoc)
{
    Fixed::setSpin(ui->sp_weight_doc, weightDoc, 3);
    Fixed::setSpin(ui->sp_lux_doc, luxDoc, 3);
}

void QClosePeriodCore::showDifference(QLabel *label, qint64 difference) const
{
    // For example, found 12.500 against 12.000 on record gives 500 thousandths, shown with three
    // decimals on orange.
    const char *colour = difference > 0 ? "#DD8720" : difference == 0 ? "#10DD10" : "#DD1010";
    label->setText(Fixed::text(difference, 3));
    label->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 8px; font: bold; color: #000000;"
                                        "padding: 5px;")
                             .arg(QLatin1String(colour)));
}

void QClosePeriodCore::changWeight(double)
{
    // Found weight minus the records' weight, both in thousandths.
    showDifference(ui->lb_r_weight, Fixed::spinUnits(ui->sp_weight, 3) - Fixed::spinUnits(ui->sp_weight_doc, 3));
}

void QClosePeriodCore::changLux(double)
{
    showDifference(ui->lb_r_lux, Fixed::spinUnits(ui->sp_lux, 3) - Fixed::spinUnits(ui->sp_lux_doc, 3));
}

void QPeriodDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    keepOnScreen(this);
}

void QPeriodDialog::keepOnScreen(QWidget *window)
{
    QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    // The largest client size that still fits: the available area minus what the frame adds. For
    // example, an area of 1024x740 and a frame 4 wider and 30 taller than the client give
    // 1020x710.
    const QSize most(area.width() - (frame.width() - window->width()),
                     area.height() - (frame.height() - window->height()));
    if (window->width() > most.width() || window->height() > most.height())
        window->resize(window->size().boundedTo(most));
    const QRect f = window->frameGeometry();
    // The top-left is clamped so the frame lies inside the area. For example, with area columns 0
    // to 1023, a frame 500 wide at x 700 gets bound 1024-500=524 and moves to 524. qMax stops the
    // bound from falling below the area's left or top edge when the frame is still larger than the
    // area.
    const QPoint inside(qBound(area.left(), f.left(), qMax(area.left(), area.right() + 1 - f.width())),
                        qBound(area.top(), f.top(), qMax(area.top(), area.bottom() + 1 - f.height())));
    // The window moves only when the clamp changed its position.
    if (inside != f.topLeft())
        window->move(inside);
}
