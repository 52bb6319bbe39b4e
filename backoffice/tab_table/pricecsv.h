#pragma once
// Reader of a supplier's price list: records of "name;barcode;price" cut from
// the raw bytes of the file, and the checks every record goes through before
// it may touch the catalogue.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

class QObject;
class QSqlDatabase;
class QTextCodec;

namespace PriceCsv {

struct Record {
    int line = 0; // line of the file the record starts on, from 1
    QList<QByteArray> fields;
};

// Cuts the file into records at ent and each record into fields at sep. A
// field is quoted only when it begins with a double quote whose closing
// quote stands right before sep, the record end or the end of the file; then
// "" inside is one quote, and sep and line ends inside belong to the field (a
// line end kept as one blank). Any other quote is data. A UTF-8 byte order
// mark, a carriage return before ent and an empty piece after the last ent
// are dropped; a last record without ent is kept. A file of only blanks and
// line ends has no record.
QVector<Record> split(const QByteArray &data, char sep, char ent);

enum class Verdict { Ok, BadColumns, BadBarcode, BadPrice, ZeroPrice };

struct Line {
    Verdict verdict = Verdict::Ok;
    QString name;       // field 1 decoded, as it stands
    QString barcode;    // field 2, check digit corrected
    QString rawBarcode; // field 2 as read
    QString priceText;  // field 3 decoded, trimmed
    bool lengthOk = false;    // 13 or 8 bytes
    bool checkDigitFixed = false;
    qint64 price = 0;   // kopecks
};

// codec: the names' encoding (null: UTF-8).
Line check(const Record &record, QTextCodec *codec);

// Price in hryvnias ("12,5", " 7.99\r", "1 299,00" with a blank or a
// no-break space between thousands) to kopecks, rounded half up; false for a
// text that is not such a number or lies outside goods.price (below 0,
// above 4294967295 kopecks).
bool parsePrice(const QString &text, qint64 *kopecks);

// Why the file cannot be read in the chosen encoding (codec null: UTF-8),
// naming the other choice; empty when it can. Not UTF-8 when UTF-8 is
// chosen; UTF-8 with text beyond ASCII when Windows-1251 is.
QString encodingMismatch(const QByteArray &data, QTextCodec *codec);

// The name a new goods item is stored under: leading blanks removed, also
// those right after a leading double quote.
QString storedName(const QString &name);

// The five counts an import reports.
struct Counts {
    unsigned updated = 0, added = 0, badBarcodes = 0, badColumns = 0, zeroPrices = 0;
    bool refused = false; // the file was not read at all
};

// Applies a price list to the catalogue on db: new prices of known barcodes,
// new goods for unknown ones (a name longer than goods.name cut to it);
// problems go to receiver. updated and added count what was stored. A file
// in the other encoding is refused before anything is written.
Counts importData(QSqlDatabase &db, QObject *receiver, const QByteArray &data, QTextCodec *codec, char sep,
                  char ent);

} // namespace PriceCsv
