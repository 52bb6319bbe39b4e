#pragma once
// What the till's period-opening and period-closing dialogs add to the
// shared rubbish table: its goods from the local catalogue, the write-off
// document booked like a receipt paid in the third cashless form, and the
// one transaction that writes both documents and the shift totals.
#include <QList>
#include <QSqlDatabase>
#include <QVariant>

#include "journaltables.h"

class QLogger;
class QObject;
class QPeriodDialog;
class QStandardItemModel;

namespace TillPeriod {

// One row per local goods item of the write-off rule; a failed query is
// reported and leaves the table empty.
void loadRubbish(QLogger *log, const QSqlDatabase &db, QPeriodDialog *dialog, QObject *receiver);

// The goods a record names: the local item of rule 2 or 3 (by sub-select),
// one goods item by id, or none (empty name, id 0).
enum GoodsRef { RuleWeight, RuleLux, ById, NoGoods };

struct Record {
    int position = 0;
    int kind = 0;
    GoodsRef ref = NoGoods;
    qint64 goods = 0;
    bool nullBarcode = false;
    qint64 count = 0;
    qint64 price = 0;
    qint64 summa = 0;
    qint64 tax = 0;
    int type = 0;
};

// The write-off document of the table's rows and its payment record.
struct WriteOff {
    QList<Record> records;
    qint64 total = 0;
};
WriteOff writeOff(const QStandardItemModel *model, qint64 total);

// One move marker per table row (type 1, sub-code tax, count and price
// the quantity).
QList<Record> rowMarkers(const QStandardItemModel *model, int firstPosition, int tax);

// Both documents (the two numbers after the highest issued) and the
// shift's totals in one local transaction; false after reporting to
// receiver (nothing kept). Refused before anything is written unless both
// numbers are ones a document may take.
bool write(QLogger *log, const QSqlDatabase &db, QObject *receiver, unsigned int shift, int user,
           const QList<Record> &period, const WriteOff &writeOff);

} // namespace TillPeriod
