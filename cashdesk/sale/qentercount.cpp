/*
 * Takes a quantity typed on the number keys and returns it in thousandths. The dialog's three
 * widgets send every key through eventFilter. That filter feeds digits into enterchar and keeps
 * the result in the ten-character field. enter() reads the field back with three decimals, so "
 * 1.250" gives 1250.
 */
#include "qentercount.h"
#include "ui_qentercount.h"

#include <QCloseEvent>

#include "keys.h"
#include "fixedpoint.h"

namespace {
const char kZeroCount[] = "     0.000";
}

QEnterCount::QEnterCount(QLogger *log, bool pieces, int value, QWidget *parent)
    : QTillDialog(parent), ui(new Ui::QEnterCount), m_log(log), pieces(pieces), start_value(value)
{
    ui->setupUi(this);
    setWindowTitle(QString());
    // Keys pressed on any of these widgets reach eventFilter below, so the field is edited only
    // through enterchar.
    for (QWidget *w : {static_cast<QWidget *>(ui->le_count), static_cast<QWidget *>(ui->pb_cancel),
                       static_cast<QWidget *>(ui->pb_ok)})
        w->installEventFilter(this);
    // The start value is padded on the left to the ten characters that enterchar works on.
    ui->le_count->setText(Fixed::qty(start_value).rightJustified(10, QLatin1Char(' ')));
    connect(ui->pb_ok, &QPushButton::clicked, this, &QEnterCount::enter);
    connect(ui->pb_cancel, &QPushButton::clicked, this, &QEnterCount::canc);
}

QEnterCount::~QEnterCount()
{
    delete ui;
}

int QEnterCount::exec(QString title)
{
    ui->lb_title->setText(title);
    return runPopup(ui->pb_cancel);
}

QString QEnterCount::enterchar(QString key, QString text)
{
    // An empty key resets the field to zero.
    if (key.isEmpty())
        return QString::fromLatin1(kZeroCount);
    if (text.isEmpty())
        text = QString::fromLatin1(kZeroCount);
    return Fixed::shiftDigit(text, key.at(0), 6);
}

void QEnterCount::enter()
{
    qint64 w = 0;
    Fixed::exact(ui->le_count->text(), 3, &w);
    // Zero, or text that gives nothing, reports -1, the same as cancelling.
    finish(w > 0 ? int(w) : -1);
}

void QEnterCount::canc()
{
    finish(-1);
}

bool QEnterCount::eventFilter(QObject *watched, QEvent *e)
{
    // Presses are all handled here, so their releases are dropped as well.
    if (e->type() == QEvent::KeyRelease)
        return true;
    if (e->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, e);
    auto *k = static_cast<QKeyEvent *>(e);
    if (TillKeys::isEnter(k))
        enter();
    else if (k->key() == Qt::Key_Backspace)
        canc();
    else if (TillKeys::isDelete(k))
        ui->le_count->setText(QString::fromLatin1(kZeroCount));
    else if (TillKeys::isDigit(k))
        ui->le_count->setText(enterchar(TillKeys::digit(k), ui->le_count->text()));
    // Every key press is used up here, so none reaches the line edit itself.
    return true;
}
