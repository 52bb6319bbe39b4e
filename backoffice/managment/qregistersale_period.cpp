// Opening and closing of a shop's stock period of weighed second-hand goods.
#include "qregistersale.h"
#include "ui_qregistersale.h"

#include <QMessageBox>

#include "qcloseperiod.h"
#include "qmessevent.h"
#include "qopenperiod.h"

// Builds the rubbish-sale posting from a period dialog. Lines are read from the list's end to its
// start so they come out in the dialog's table order. Each text field goes through toLongLong, so
// text that is not a whole number ("1.5", empty) becomes 0.
GoodsPostings::RubbishSale QRegisterSale::rubbishSale(const PeriodRubbishSale &sale)
{
    GoodsPostings::RubbishSale out;
    // the dialog's table order: the list holds its last row first
    for (int i = sale.lstRubbish.size() - 1; i >= 0; --i) {
        const good_parm &g = sale.lstRubbish.at(i);
        out.lines << GoodsPostings::RubbishLine{g.id.toLongLong(), g.strihcode, g.count.toLongLong(),
                                                g.price.toLongLong(), g.summa.toLongLong(), g.tax.toInt()};
    }
    // The cash and card totals are taken as the dialog gives them, not summed from the lines.
    out.cash = sale.rubbishSumCash.toLongLong();
    out.card = sale.rubbishSumCard.toLongLong();
    return out;
}

// The shop's goods of rules 2 and 3; false after its message.
static bool readPeriodGoods(GoodsPostings &posts, QObject *receiver, GoodsPostings::PeriodGoods *goods)
{
    QString warning;
    if (posts.periodGoods(goods, &warning))
        return true;
    // A failure with an empty warning posts nothing; either way the caller stops.
    if (!warning.isEmpty())
        ZUV_POST(receiver, MSG_WARNING, warning);
    return false;
}

// Opening is allowed only on day 1 and closing only on the spin box's maximum day. A period of one
// day (maximum below 2) refuses both: with maximum 1 and value 1, the day test passes but the
// second test fails.
bool QRegisterSale::periodDayAllowed(bool opening)
{
    const bool onDay = opening ? ui->sp_day->value() == 1 : ui->sp_day->value() == ui->sp_day->maximum();
    if (!onDay) {
        QMessageBox::warning(this, "Попередження?",
                             opening ? "Період не може бути відкритий\nне в перший день!"
                                     : "Період не може бути закритий\nне в останній день!");
        return false;
    }
    if (ui->sp_day->maximum() < 2) {
        QMessageBox::warning(this, "Попередження?",
                             QString("В даному магазині періодичність один день.\nПеріод не може бути ")
                                 + (opening ? "відкритий" : "закритий"));
        return false;
    }
    return true;
}

bool QRegisterSale::OpenPeriod()
{
    if (!mayWrite())
        return false;
    if (!periodDayAllowed(true))
        return false;
    QOpenPeriod dlg(db, idShop, parentWgt);
    GoodsPostings::PeriodOpening o;
    // The shop's goods are read before the dialog opens, since it shows the weighed hall and store
    // counts; a failed read ends here without showing the dialog.
    if (!readPeriodGoods(postings(), receiver, &o.goods))
        return false;
    dlg.countShowroom = int(o.goods.weighedHall);
    dlg.countSyllable = int(o.goods.weighedStore);
    // Only a result of 1 goes on to post; a cancel returns false, which pbOpenPeriod reports as
    // not opened.
    if (dlg.exec() != 1)
        return false;
    // Received and postponed are flagged by whether their field has text, so an empty field means
    // none while "0" means one of weight 0.
    o.received = !dlg.weightSyllable.isEmpty();
    o.receivedWeight = dlg.weightSyllable.toLongLong();
    o.receivedDoc = dlg.weightSyllableDoc.toLongLong();
    o.supplier = dlg.idSupplier.toLongLong();
    o.postponed = !dlg.weightLuxPostponed.isEmpty();
    o.postponedWeight = dlg.weightLuxPostponed.toLongLong();
    o.postponedDoc = dlg.weightLuxPostponedDoc.toLongLong();
    o.fromStore = dlg.weightFromSyllable.toLongLong();
    o.luxToHall = dlg.weightLuxShowroom.toLongLong();
    o.rubbishCount = dlg.rubbishCount.toLongLong();
    o.rubbish = rubbishSale(dlg);
    o.when = workDateTime();
    return runPosting([&] { return postings().postPeriodOpening(o); });
}

bool QRegisterSale::ClosePeriod()
{
    if (!mayWrite())
        return false;
    if (!periodDayAllowed(false))
        return false;
    QClosePeriod dlg(db, idShop, parentWgt);
    GoodsPostings::PeriodClosing c;
    if (!readPeriodGoods(postings(), receiver, &c.goods))
        return false;
    // Same order as opening: the dialog needs the hall's weighed and lux counts before it is
    // shown.
    dlg.countShowroom = int(c.goods.weighedHall);
    dlg.countShowroomLux = int(c.goods.luxHall);
    if (dlg.exec() != 1)
        return false;
    c.luxRest = dlg.luxRest.toLongLong();
    c.luxDoc = dlg.luxDoc.toLongLong();
    c.weightDoc = dlg.weightDoc.toLongLong();
    c.weightRest = dlg.weightRest.toLongLong();
    c.rubbish = rubbishSale(dlg);
    c.when = workDateTime();
    return runPosting([&] { return postings().postPeriodClosing(c); });
}

void QRegisterSale::pbOpenPeriod()
{
    if (!mayWrite())
        return;
    if (!OpenPeriod())
        QMessageBox::warning(this, "Попередження?", "Період не відкрито!");
}

void QRegisterSale::pbClosePeriod()
{
    if (!mayWrite())
        return;
    if (!ClosePeriod())
        QMessageBox::warning(this, "Попередження?", "Період не закрито!");
}
