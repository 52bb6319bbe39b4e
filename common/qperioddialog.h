#pragma once
// What the stock-period dialogs of both programs share. Every period dialog
// shows the rubbish table (the shop's write-off goods: quantity typed in,
// cost and totals recomputed) beside a payment-kind combo; the closing
// dialogs also share their form and how found remainders are set against
// the records. Where the goods come from, what the dialog checks and what it
// writes stay with each program.
#include <QDialog>
#include <QSqlQuery>
#include <QList>
#include <QModelIndex>

class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPeriodQtyDelegate;
class QStandardItemModel;
class QTableView;
class Ui_QClosePeriod;

class QPeriodDialog : public QDialog
{
    Q_OBJECT
public:
    enum Col { C_ID = 0, C_BARCODE = 1, C_TAX = 2, C_NAME = 3, C_PRICE = 4, C_COUNT = 5, C_COST = 6 };

    explicit QPeriodDialog(QWidget *parent);
    ~QPeriodDialog() override;

    // Totals over all rows: quantity in thousandths, cost in kopecks.
    void rubbishTotals(qint64 *count, qint64 *sum) const;
    // One goods line, quantity and cost 0.
    void addRubbishRow(const QString &id, const QString &barcode, const QString &tax, const QString &name,
                       qint64 priceKop);
    // The rows of a statement answering id, barcode, tax, name and price
    // (kopecks). False, with none added, when a price cannot be read
    // exactly; *unread then says which.
    bool addRubbishRows(QSqlQuery &q, QString *unread);
    // Keeps a shown window, frame included, on the available area of its
    // screen: shrunk to fit, moved inside (a till's screen may be 1024x768).
    static void keepOnScreen(QWidget *window);

public slots:
    void clos();
    // After a quantity edit: the row's cost, then the totals shown; an
    // invalid index shows 0 and 0.
    void CalcRubish(QModelIndex index);
    // A double click anywhere on a row opens its quantity editor.
    void dClickRubish(QModelIndex index);

protected:
    void closeEvent(QCloseEvent *) override {}
    void showEvent(QShowEvent *event) override;

    // The payment kinds (cashless chosen) and the rubbish table: seven
    // columns, the first three hidden, edited only through the delegate
    // (owned by the dialog); the quantity total goes to every box of
    // countBoxes, the cost total to sumBox.
    void setUpRubbish(QTableView *view, QPeriodQtyDelegate *delegate, QComboBox *paymentKinds,
                      const QList<QDoubleSpinBox *> &countBoxes, QDoubleSpinBox *sumBox);
    // Each column as wide as its header text and a margin.
    void fitRubbishHeaders();
    // A cell's quantity in thousandths or money in kopecks.
    qint64 cell(int row, int col) const;

    QStandardItemModel *model = nullptr;
    QTableView *rubbishView = nullptr;
    QPeriodQtyDelegate *delegate = nullptr;

private:
    QList<QDoubleSpinBox *> countBoxes;
    QDoubleSpinBox *sumBox = nullptr;
};

// The period-closing dialogs on the shared form: the weighed remainder is
// what goes out as rubbish, the lux remainder is typed in, and each is set
// against what the records say.
class QClosePeriodCore : public QPeriodDialog
{
    Q_OBJECT
public:
    explicit QClosePeriodCore(QWidget *parent);
    ~QClosePeriodCore() override;

public slots:
    void changWeight(double);
    void changLux(double);

protected:
    // The records' remainders, thousandths.
    void showDocuments(qint64 weightDoc, qint64 luxDoc);
    // Found against the records: more orange, equal green, less red.
    void showDifference(QLabel *label, qint64 difference) const;

    Ui_QClosePeriod *ui;
};
