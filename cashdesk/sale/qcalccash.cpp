/*
 * A dialog for counting the cash drawer: fifteen rows of banknotes and coins, each with a count
 * edit, a sum label and a face value held in three maps keyed 1 to 15. exec installs this dialog
 * as event filter on the edits and buttons, and close removes it. While it is open, keys go
 * through eventFilter: digits are appended to the highlighted row m_row, plus and minus move the
 * highlight, and every change reruns calc, which rebuilds the row sums and totals from the count
 * texts.
 */
#include "qcalccash.h"
#include "ui_qcalccash.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QKeyEvent>
#include <QPixmap>

#include "keys.h"
#include "fixedpoint.h"
#include "qqestion.h"
#include "qsetting.h"

namespace {
const char kCurrent[] = "background-color: #33FF33";
}

QCalcCash::QCalcCash(qsetting *settings, QWidget *parent)
    : QDialog(parent), ui(new Ui::QCalcCash), m_set(settings), m_count(new QMap<int, QLineEdit *>),
      m_sum(new QMap<int, QLabel *>), m_value(new QMap<int, int>)
{
    ui->setupUi(this);
    struct Row {
        int value;
        const char *picture;
        QLabel *pix;
        QLineEdit *count;
        QLabel *sum;
    };
    // The order sets the row keys: the first BILL_ROWS entries are banknotes valued in hryvnias,
    // the rest are coins valued in kopecks, and calc splits them at that boundary.
    const Row rows[ROWS] = {
        {500, "/ico/500grn.png", ui->lb_pix_bill_500, ui->le_count_bill_500, ui->lb_sum_bull_500},
        {200, "/ico/200grn.png", ui->lb_pix_bill_200, ui->le_count_bill_200, ui->lb_sum_bull_200},
        {100, "/ico/100grn.png", ui->lb_pix_bill_100, ui->le_count_bill_100, ui->lb_sum_bull_100},
        {50, "/ico/50grn.png", ui->lb_pix_bill_50, ui->le_count_bill_50, ui->lb_sum_bull_50},
        {20, "/ico/20grn.png", ui->lb_pix_bill_20, ui->le_count_bill_20, ui->lb_sum_bull_20},
        {10, "/ico/10grn.png", ui->lb_pix_bill_10, ui->le_count_bill_10, ui->lb_sum_bull_10},
        {5, "/ico/5grn.png", ui->lb_pix_bill_5, ui->le_count_bill_5, ui->lb_sum_bull_5},
        {2, "/ico/2grn.png", ui->lb_pix_bill_2, ui->le_count_bill_2, ui->lb_sum_bull_2},
        {1, "/ico/1grn.png", ui->lb_pix_bill_1, ui->le_count_bill_1, ui->lb_sum_bull_1},
        {50, "/ico/50kop.png", ui->lb_pix_coin_50, ui->le_count_coin_50, ui->lb_sum_coin_50},
        {25, "/ico/25kop.png", ui->lb_pix_coin_25, ui->le_count_coin_25, ui->lb_sum_coin_25},
        {10, "/ico/10kop.png", ui->lb_pix_coin_10, ui->le_count_coin_10, ui->lb_sum_coin_10},
        {5, "/ico/5kop.png", ui->lb_pix_coin_5, ui->le_count_coin_5, ui->lb_sum_coin_5},
        {2, "/ico/2kop.png", ui->lb_pix_coin_2, ui->le_count_coin_2, ui->lb_sum_coin_2},
        {1, "/ico/1kop.png", ui->lb_pix_coin_1, ui->le_count_coin_1, ui->lb_sum_coin_1},
    };
    const QString appDir = QCoreApplication::applicationDirPath();
    for (int i = 0; i < ROWS; ++i) {
        const Row &r = rows[i];
        const QPixmap pix(appDir + QLatin1String(r.picture));
        // A picture file that fails to load leaves the label unchanged.
        if (!pix.isNull())
            r.pix->setPixmap(pix.scaled(i < BILL_ROWS ? QSize(110, 50) : QSize(50, 50), Qt::IgnoreAspectRatio));
        const int countWidth = r.count->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 20;
        if (i == 0)
            r.count->setFixedWidth(countWidth);
        else
            r.count->setMaximumWidth(countWidth);
        r.sum->setFixedWidth(r.sum->fontMetrics().horizontalAdvance(QStringLiteral("0000000")) + 20);
        // Keys start at 1, matching m_row, setCurFocus and the loop in calc.
        m_count->insert(i + 1, r.count);
        m_sum->insert(i + 1, r.sum);
        m_value->insert(i + 1, r.value);
    }
    setCurFocus(1);
    for (QLineEdit *le : *m_count)
        le->setText(QStringLiteral("0"));
    connect(ui->pb_back, &QPushButton::clicked, this, &QCalcCash::close);
    connect(ui->pb_cleer, &QPushButton::clicked, this, &QCalcCash::clear);
    connect(ui->pb_print, &QPushButton::clicked, this, &QCalcCash::print);
}

QCalcCash::~QCalcCash()
{
    delete m_count;
    delete m_sum;
    delete m_value;
    delete ui;
}

QList<QWidget *> QCalcCash::watched() const
{
    QList<QWidget *> out;
    for (QLineEdit *le : *m_count)
        out << le;
    out << ui->pb_back << ui->pb_cleer << ui->pb_print;
    return out;
}

int QCalcCash::exec()
{
    for (QWidget *w : watched())
        w->installEventFilter(this);
    setWindowModality(Qt::WindowModal);
    // Full screen when there are no settings or the settings ask for it.
    if (!m_set || m_set->iface.fullScreenMode) {
        setFixedSize(QApplication::desktop()->size());
        setWindowFlags(Qt::FramelessWindowHint);
        setWindowState(Qt::WindowFullScreen);
        showFullScreen();
    }
    activateWindow();
    // Keys act on m_row, not on the focused edit, and m_row keeps its value from an earlier
    // opening.
    ui->le_count_bill_500->setFocus();
    QDialog::exec();
    // Returns 0 whatever the dialog ended with.
    return 0;
}

bool QCalcCash::close()
{
    for (QWidget *w : watched())
        w->removeEventFilter(this);
    return QDialog::close();
}

void QCalcCash::clear()
{
    // Only an answer of 1 clears; any other answer leaves the counts.
    if (QQestion::question(this, tr("Ви впевнені?"), tr("Очистити дані?"), false) != 1)
        return;
    for (QLineEdit *le : *m_count)
        le->setText(QStringLiteral("0"));
    calc();
}

void QCalcCash::print()
{
}

void QCalcCash::calc()
{
    m_bills = 0;
    m_coins = 0;
    for (int row = 1; row <= ROWS; ++row) {
        // A count text that is not a number reads 0. Example: 3 banknotes of 500 give 1500
        // hryvnias and 3 coins of 25 give 75 kopecks, so allTotal is then 150075 kopecks.
        const qint64 sum = m_count->value(row)->text().toLongLong() * m_value->value(row);
        if (row <= BILL_ROWS) {
            m_sum->value(row)->setText(QString::number(sum));
            m_bills += sum;
        } else {
            m_sum->value(row)->setText(Fixed::money(sum));
            m_coins += sum;
        }
    }
    ui->lb_bill_sum->setText(QString::number(m_bills));
    ui->lb_coin_sum->setText(Fixed::money(m_coins));
    ui->lb_all_sum->setText(Fixed::money(allTotal()));
}

void QCalcCash::setCurFocus(int row)
{
    m_row = row;
    for (QLineEdit *le : *m_count)
        le->setStyleSheet(QString());
    m_count->value(row)->setStyleSheet(QString::fromLatin1(kCurrent));
}

void QCalcCash::NextEnterCount()
{
    // Wraps from the last row to the first; PrevEnterCount wraps the other way.
    setCurFocus(m_row >= ROWS ? 1 : m_row + 1);
}

void QCalcCash::PrevEnterCount()
{
    setCurFocus(m_row <= 1 ? ROWS : m_row - 1);
}

bool QCalcCash::eventFilter(QObject *watched, QEvent *e)
{
    if (e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, e);
    auto *k = static_cast<QKeyEvent *>(e);
    if (k->key() == Qt::Key_Plus) {
        NextEnterCount();
    } else if (k->key() == Qt::Key_Minus) {
        PrevEnterCount();
    } else if (k->key() == Qt::Key_Backspace) {
        // Backspace closes the dialog; a count is reset with Delete instead.
        close();
    } else if (k->key() == Qt::Key_Space) {
        clear();
    } else if (k->key() == Qt::Key_P || k->nativeScanCode() == TillKeys::SC_P) {
        print();
    } else if (TillKeys::isDelete(k)) {
        m_count->value(m_row)->setText(QStringLiteral("0"));
        calc();
    } else if (TillKeys::isDigit(k)) {
        QLineEdit *le = m_count->value(m_row);
        // A lone 0 is replaced, so typing 5 on "0" gives "5", not "05".
        if (le->text() == QLatin1String("0"))
            le->clear();
        le->setText(le->text() + TillKeys::digit(k));
        calc();
    } else {
        return QDialog::eventFilter(watched, e);
    }
    // Handled keys are consumed, so the watched edit does not also insert the digit itself.
    return true;
}
