#pragma once
// Reader of a supplier's price list: records of "name;barcode;price" cut from
// the raw bytes of the file, and the checks every record goes through before
// it may touch the catalogue.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>
#include <functional>

class QObject;
class QSqlDatabase;
class QTextCodec;
class QWidget;

namespace PriceCsv {

struct Record {
    int line = 0; // line of the file the record starts on, from 1
    QList<QByteArray> fields;
};

// Cuts the file into records at ent and each record into fields at sep; with
// ent a line feed, CR LF and a lone CR end a record too. A field is quoted
// only when it begins with a double quote whose closing quote stands right
// before sep, a line end or the end of the file; then "" inside is one
// quote, and sep and line ends inside belong to the field (a line end kept
// as one blank). Any other quote is data. A UTF-8 byte order mark and an
// empty piece after the last line end are dropped; a last record without a
// line end is kept. A file of only blanks and line ends has no record.
QVector<Record> split(const QByteArray &data, char sep, char ent);
// The same records handed to take one at a time, in file order: a long
// list's fields need not all be held at once.
void forEachRecord(const QByteArray &data, char sep, char ent, const std::function<void(Record &)> &take);

enum class Verdict { Ok, BadColumns, BadName, BadBarcode, BadPrice, ZeroPrice };

struct Line {
    Verdict verdict = Verdict::Ok;
    QString name;       // field 1 decoded, as it stands
    QString barcode;    // field 2, check digit corrected
    QString rawBarcode; // field 2 as read
    QString priceText;  // field 3 decoded, trimmed
    int control = -1;   // the control character that refused the line, -1 when none
    bool lengthOk = false;    // 13 or 8 bytes
    bool checkDigitFixed = false;
    qint64 price = 0;   // kopecks
};

// codec: the names' encoding (null: UTF-8). Every byte of a field is
// decoded; a control character in the name, barcode or price refuses the line.
Line check(const Record &record, QTextCodec *codec);

// text with its control characters shown as U+FFFD, for messages.
QString visible(QString text);

// Price in hryvnias ("12,5", " 7.99\r", "1 299,00" with a blank or a
// no-break space between thousands) to kopecks, rounded half up; false for a
// text that is not such a number or lies outside goods.price (below 0,
// above 4294967295 kopecks).
bool parsePrice(const QString &text, qint64 *kopecks);

// What the file's bytes say about the chosen encoding (codec null: UTF-8).
// Refused: not UTF-8 when UTF-8 is chosen (UTF-8 with stray bytes named as
// such, with the line and the byte); valid UTF-8 beyond ASCII that does not
// read as Windows-1251 text, or follows a UTF-8 byte order mark, when
// Windows-1251 is chosen; a byte order mark before text that is not UTF-8,
// and UTF-16, under both; valid UTF-8 that reads only as Windows-1251 text
// when UTF-8 is chosen. UTF-16 is told by its byte order mark or, without
// one, by the NUL half of its units on one side. A byte order mark before
// ASCII reads under both.
// Asked: valid UTF-8 beyond ASCII without a byte order mark that reads as
// Windows-1251 text too, under the Windows-1251 choice (unless every
// character it pairs into is Windows-1251 Ukrainian text: upper case then
// "І", "Ї", "Є", "№", "°"...: "ДІ-ВІ-ДІ" is taken unasked), and under the
// UTF-8 choice when its UTF-8 reading is plausible as well. Under the
// Windows-1251 choice, each line by its own bytes: a file that is not UTF-8
// but mostly is (stray bytes: named); a line that is UTF-8 text (named, in
// those words), also one with a stray byte whatever its letters; a line
// that reads as text both ways (named, in those words); a line whose
// Windows-1251 reading mixes Latin and Cyrillic letters in a word (Latin-1:
// named; refused under the UTF-8 choice); a sign no price list holds in
// Windows-1251 (named).
struct Encoding {
    QString refusal;  // why nothing is read, naming the other choice where the file shows it
    QString question; // the first line the readings differ in, both ways, to confirm the choice
};
Encoding checkEncoding(const QByteArray &data, QTextCodec *codec);

// The name a new goods item is stored under: leading blanks removed, also
// those right after a leading double quote.
QString storedName(const QString &name);

// The counts an import reports: five always, badNames when not 0.
struct Counts {
    unsigned updated = 0, added = 0, badBarcodes = 0, badColumns = 0, zeroPrices = 0;
    unsigned badNames = 0; // names holding a control character, lines refused
    bool refused = false; // the file was not read at all
    // The list's COMMIT went unanswered and the server could not be asked
    // whether it stands: updated and added are 0 and not told.
    bool unsettled = false;
};

// Applies a price list to the catalogue on db, whole or not at all, in one
// transaction: new prices of known barcodes, new goods for unknown ones (a
// name longer than goods.name cut to it; of a barcode repeated in the file
// the line nearest the end, the others named). Imports on one database
// queue: the stored prices are read under lock in the transaction that
// writes, and a list another writer beat to its goods is read and written
// again, a bounded number of times, then refused in words. updated counts
// the goods items whose price changed, added the new ones, both as stored;
// problems go to receiver. A file in the other encoding is refused before
// anything is written; one that reads as both, or as neither cleanly
// (checkEncoding), is imported only when the user confirms the choice in a
// question box (parent wd). step, when set, hears the write's steps (the
// transaction's own, then "stamped", "matched", "priced", "added").
Counts importData(QSqlDatabase &db, QObject *receiver, const QByteArray &data, QTextCodec *codec, char sep,
                  char ent, QWidget *wd = nullptr, const std::function<void(const char *)> &step = {});

} // namespace PriceCsv
