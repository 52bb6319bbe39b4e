#include "pricecsv.h"

#include <QRegularExpression>
#include <QTextCodec>

#include "fixedpoint.h"
#include "qtab.h"

namespace PriceCsv {

namespace {

// Length of the line end at data[at], 0 when none. With ent a line feed,
// CR LF, a lone CR (older Mac CSV) and LF are all line ends.
int lineEnd(const QByteArray &data, int at, char ent)
{
    const char c = data[at];
    if (c == ent)
        return 1;
    if (ent == '\n' && c == '\r')
        return at + 1 < data.size() && data[at + 1] == '\n' ? 2 : 1;
    return 0;
}

// The quoted field that starts at the quote data[at]: true when its closing
// quote stands right before sep, a line end or the end of the file. Then
// *value holds it ("" read as one quote, each line end as one blank), *end
// the position after the closing quote and *breaks the line ends inside.
bool quotedField(const QByteArray &data, int at, char sep, char ent, QByteArray *value, int *end, int *breaks)
{
    const int n = data.size();
    value->clear();
    *breaks = 0;
    for (int j = at + 1; j < n; ++j) {
        const char c = data[j];
        if (c == '"') {
            if (j + 1 < n && data[j + 1] == '"') {
                *value += '"';
                ++j;
                continue;
            }
            const int k = j + 1;
            *end = k;
            return k == n || data[k] == sep || lineEnd(data, k, ent) > 0;
        }
        if (const int len = lineEnd(data, j, ent)) {
            ++*breaks;
            *value += ' ';
            j += len - 1;
        } else {
            *value += c;
        }
    }
    return false;
}

// Control characters (C0, DEL, C1) never belong in a name, barcode or price.
bool isControl(QChar c)
{
    const ushort u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

int controlAt(const QString &text)
{
    for (int i = 0; i < text.size(); ++i)
        if (isControl(text.at(i)))
            return i;
    return -1;
}

// Length of the well-formed UTF-8 sequence at data[at] (no overlong
// forms, surrogates, code points above U+10FFFF or cut-off sequences), 0
// when none starts there; *point (when given) its code point.
int utf8Length(const QByteArray &data, int at, uint *point = nullptr)
{
    const uchar *p = reinterpret_cast<const uchar *>(data.constData()) + at;
    const int left = data.size() - at;
    const uchar b = *p;
    if (b < 0x80)
        return 1;
    int more = 0;
    uint cp = 0, least = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        more = 1, cp = b & 0x1Fu, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        more = 2, cp = b & 0x0Fu, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        more = 3, cp = b & 0x07u, least = 0x10000;
    } else {
        return 0;
    }
    if (left <= more)
        return 0;
    for (int k = 1; k <= more; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (p[k] & 0x3Fu);
    }
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    if (point)
        *point = cp;
    return more + 1;
}

// Checked in place: a long list is not decoded once more for it.
bool isUtf8(const QByteArray &data)
{
    int i = 0;
    while (i < data.size()) {
        // Plain ASCII runs without the call.
        if (uchar(data[i]) < 0x80) {
            ++i;
            continue;
        }
        const int len = utf8Length(data, i);
        if (!len)
            return false;
        i += len;
    }
    return true;
}

// The physical lines of the file (CR, LF and CR LF all end one).
QList<QByteArray> physicalLines(const QByteArray &data)
{
    QList<QByteArray> lines;
    int from = 0;
    for (int i = 0; i < data.size(); ++i) {
        if (const int len = lineEnd(data, i, '\n')) {
            lines << data.mid(from, i - from);
            i += len - 1;
            from = i + 1;
        }
    }
    lines << data.mid(from);
    return lines;
}

// The first physical line for which odd holds, from 1, and its bytes; 0
// when there is none.
int firstLine(const QByteArray &data, const std::function<bool(const QByteArray &)> &odd, QByteArray *bytes = nullptr)
{
    int number = 1;
    for (const QByteArray &l : physicalLines(data)) {
        if (odd(l)) {
            if (bytes)
                *bytes = l;
            return number;
        }
        ++number;
    }
    return 0;
}

int firstNonUtf8Line(const QByteArray &data)
{
    return firstLine(data, [](const QByteArray &l) { return !isUtf8(l); });
}

// Windows-1251 text is plausible when its bytes 0x80-0xBF are what a price
// list holds: the Ukrainian and Russian letters there, quotes, apostrophes,
// dashes, the ellipsis, "№", a no-break space, "™" and "®". The others
// (Serbian and Belarusian letters, daggers) are what UTF-8 Cyrillic turns
// into: "Молоко" reads "РњРѕР»РѕРєРѕ". A file that is not UTF-8 may hold the
// signs too ("Бренді 40°", "€", "§", "©", "±", "•", "‚", "‹", "›"); in valid
// UTF-8 they are second bytes of "а", "б", "ш", "Ч", "Щ", "Е", "т", "ы",
// "Л", and "°" after a digit never pairs into UTF-8 at all.
bool plausibleCp1251(const QByteArray &data, bool signs)
{
    static const QByteArray letters("\x84\x85\x91\x92\x93\x94\x96\x97\x99\xA0\xA5\xA8\xAA\xAB\xAE\xAF\xB2\xB3"
                                    "\xB4\xB8\xB9\xBA\xBB\xBF");
    static const QByteArray withSigns = letters + QByteArray("\x82\x88\x8B\x95\x9B\xA7\xA9\xB0\xB1");
    const QByteArray &allowed = signs ? withSigns : letters;
    for (char c : data) {
        const uchar b = uchar(c);
        if (b >= 0x80 && b < 0xC0 && !allowed.contains(c))
            return false;
    }
    return true;
}

bool ukrainianPair(const QByteArray &line, int at);
bool cyrillicLetter(uint u);

// Valid UTF-8 that reads as Windows-1251 text (plausibleCp1251 without
// signs), or whose signs each close a pair of Ukrainian text that UTF-8
// reads as no letter of ours: "Т°" is UTF-8 "Ұ", while "Р°" is UTF-8 "а".
bool readsAsCp1251(const QByteArray &data)
{
    if (plausibleCp1251(data, false))
        return true;
    for (int i = 0; i < data.size();) {
        uint point = 0; // read only where a sequence of two bytes set it
        const int len = qMax(1, utf8Length(data, i, &point));
        // A pair of Ukrainian text ends in a letter or a sign of a price
        // list; after a valid sequence comes ASCII or a lead byte, which
        // every reading allows.
        if (len == 2 ? !plausibleCp1251(data.mid(i + 1, 1), false) && (cyrillicLetter(point) || !ukrainianPair(data, i))
                     : !plausibleCp1251(data.mid(i, len), false))
            return false;
        i += len;
    }
    return true;
}

// A letter of Ukrainian or Russian. Windows-1251 bytes pair into one only
// where "Р", "С" or "Т" stands before a sign or "І", "і", "ї"... ("Рі",
// "С–"), and "Сі" pairs into the old "ѳ", no such letter.
bool cyrillicLetter(uint u)
{
    return (u >= 0x0410 && u <= 0x044F) || u == 0x0401 || u == 0x0451 || u == 0x0404 || u == 0x0454 || u == 0x0406
           || u == 0x0456 || u == 0x0407 || u == 0x0457 || u == 0x0490 || u == 0x0491;
}

// How much of a file or line that is not UTF-8 still is: its well-formed
// sequences beyond ASCII (letters: those that are Cyrillic letters; word:
// the most of them in a row), the bytes that start none, and the first of
// those.
struct Utf8Shape {
    int sequences = 0;
    int paired = 0; // of them, Windows-1251 Ukrainian text beside no UTF-8 Cyrillic letter (ukrainianPair)
    int letters = 0;
    int word = 0;
    int stray = 0;
    int firstStray = -1;
};

bool ukrainianPair(const QByteArray &line, int at);

Utf8Shape utf8Shape(const QByteArray &data)
{
    Utf8Shape s;
    int i = 0;
    int run = 0;
    bool cyrillicBefore = false;
    while (i < data.size()) {
        uint point = 0;
        const int len = utf8Length(data, i, &point);
        const bool cyrillic = cyrillicLetter(point); // point stays 0 but for a sequence
        uint next = 0; // read only where a sequence of two bytes set it
        // At i + 2 == size the terminating zero reads as one byte: no letter either way.
        const bool cyrillicNext = i + 2 < data.size() && utf8Length(data, i + 2, &next) == 2 && cyrillicLetter(next);
        if (len == 2 && !cyrillicBefore && !cyrillicNext && ukrainianPair(data, i))
            ++s.paired;
        cyrillicBefore = cyrillic;
        const bool letter = len > 1 && cyrillicLetter(point);
        run = letter ? run + 1 : 0;
        s.word = qMax(s.word, run);
        if (len > 1) {
            ++s.sequences;
            if (letter)
                ++s.letters;
        }
        if (len > 0) {
            i += len;
            continue;
        }
        if (s.firstStray < 0)
            s.firstStray = i;
        ++s.stray;
        ++i;
    }
    return s;
}

// Stray bytes in UTF-8 text: a damaged file or one pasted line. Their
// Windows-1251 reading ("РЁРїРёРє" for "Шпик") would pass the check of
// signs, since the second bytes of "Ш", "п", "и", "к" are signs there;
// Windows-1251 text pairs into UTF-8 only now and then ("ЛІ"), its other
// letters stray, and a pair of it that stands alone ("ДІ-ВІ-ДІ") is no
// UTF-8 to count.
// Asked of a file that holds stray bytes.
bool almostUtf8(const Utf8Shape &s)
{
    return s.sequences - s.paired >= s.stray;
}

bool asciiLetter(uchar b)
{
    return (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
}

bool asciiAlnum(uchar b)
{
    return (b >= '0' && b <= '9') || asciiLetter(b);
}

// A Windows-1251 byte of a Ukrainian or Russian letter.
bool cp1251Letter(uchar b)
{
    static const QByteArray beyond("\xA5\xA8\xAA\xAF\xB2\xB3\xB4\xB8\xBA\xBF");
    return b >= 0xC0 || beyond.contains(char(b));
}

// Two bytes at line[at] that UTF-8 reads as one character (its first byte
// C2-DF, an upper case letter in Windows-1251) and Windows-1251 as
// Ukrainian text: that letter then "І", "Ї", "Є", "і", "ї",
// "є", "ґ", "ё", "’", "№" or "°" where no Latin letter or digit stands
// before ("ДІ-ВІ-ДІ", "КІ-КІ", "СЇ", "Сіль", "М’ЯСО", "«ВІ»"), or a word
// or a quoted letter closed by "»", "›", "…", "”", a dash, a no-break space,
// "™", "®" or "©" ("ТОВ»", "‹К›", "“Д”").
bool ukrainianPair(const QByteArray &line, int at)
{
    static const QByteArray inWord("\xB2\xAF\xAA\xB3\xBF\xBA\xB4\xB8\x92\xB9\xB0");
    static const QByteArray closing("\xBB\x9B\x85\x94\xA0\x96\x97\x99\xAE\xA9");
    static const QByteArray opening("\xAB\x8B\x93\x84\x91\x82");
    const char next = line[at + 1];
    // At 0, line[-1] would read the array's header byte 0: no letter or digit either, like ' '.
    const uchar before = at > 0 ? uchar(line[at - 1]) : uchar(' ');
    if (inWord.contains(next))
        return !asciiAlnum(before);
    return closing.contains(next) && (cp1251Letter(before) || opening.contains(char(before)));
}

// What a line's characters beyond ASCII say of UTF-8, each by its own
// bytes. strong: text only in UTF-8 (a character of three or four bytes, one
// glued to a Latin letter or digit as in "Nestlé" and "40°", two Cyrillic
// letters in a row, or two bytes that Windows-1251 reads as an upper case
// letter then a quote, a dash or a letter of another alphabet: "С‘", "Г©",
// "Рђ"); weak: text both ways (an upper case letter then "Ґ", "Ё", "•",
// "™", "®", "§" or "±" that closes no word); neither where every such
// character is Windows-1251 Ukrainian text (ukrainianPair). Stray bytes
// beside UTF-8 make it strong: a UTF-8 line damaged, whatever its letters.
struct Utf8Evidence {
    bool strong = false;
    bool weak = false;
};

Utf8Evidence utf8Evidence(const QByteArray &line)
{
    static const QByteArray textAfterCapital("\x95\x99\xA5\xA7\xA8\xAE\xB1");
    Utf8Evidence e;
    int stray = 0;
    bool cyrillicBefore = false;
    for (int i = 0; i < line.size();) {
        uint point = 0; // read only where a sequence set it
        const int len = utf8Length(line, i, &point);
        if (len <= 1) {
            stray += len == 0;
            cyrillicBefore = false;
            ++i;
            continue;
        }
        // At 0, line[-1] would read the array's header byte 0: no letter or digit either, like ' '.
        const uchar before = i > 0 ? uchar(line[i - 1]) : uchar(' ');
        // At i + len == size the text's terminating NUL would read: no letter either, like ' '.
        const uchar after = i + len < line.size() ? uchar(line[i + len]) : uchar(' ');
        // Its edges, "Ѐ" and "џ", are strong by their own bytes: in or out of
        // the range, a line holding them is strong all the same.
        const bool cyrillic = (point >= 0x0400 && point <= 0x045F) || point == 0x0490 || point == 0x0491;
        if (len > 2 || asciiAlnum(before) || asciiLetter(after) || (cyrillic && cyrillicBefore))
            e.strong = true;
        else if (!ukrainianPair(line, i))
            (textAfterCapital.contains(line[i + 1]) ? e.weak : e.strong) = true;
        cyrillicBefore = cyrillic;
        i += len;
    }
    if (e.weak && stray > 0)
        e.strong = true;
    return e;
}

bool strongUtf8Line(const QByteArray &line)
{
    return utf8Evidence(line).strong;
}

bool weakUtf8Line(const QByteArray &line)
{
    return utf8Evidence(line).weak;
}

// The first word of a line's Windows-1251 reading that mixes Latin and
// Cyrillic letters ("Nestlй", "Mьller": Latin-1 read so), or "".
QString mixedWord(const QByteArray &line)
{
    const QString text = QTextCodec::codecForName("Windows-1251")->toUnicode(line) + QLatin1Char(' ');
    int start = 0;
    bool latin = false, cyrillic = false;
    // At text.size() the terminating NUL would end a word already ended by the blank.
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!c.isLetter()) {
            if (latin && cyrillic)
                return text.mid(start, i - start);
            latin = cyrillic = false;
            start = i + 1;
            continue;
        }
        // Windows-1251 holds no Latin letter beyond ASCII, and its letters
        // beyond it are Cyrillic but for "µ". Neither U+0080 (no letter) nor
        // U+0400 (not in Windows-1251) comes here: the bounds hold either way.
        const ushort u = c.unicode();
        latin = latin || u < 0x80;
        cyrillic = cyrillic || u >= 0x400;
    }
    return QString();
}

// A Cyrillic letter standing alone as a word on a line of Latin words and no
// Cyrillic one ("Kinder Ч 3": Latin-1 "×" read so), or "". The letters that
// are words of their own ("в", "і", "з", "х" for times...) stay text.
QString loneLetter(const QByteArray &line)
{
    static const QString words = QStringLiteral("вВіІйЙуУзЗаАоОяЯиИкКсСхХ");
    const QString text = QTextCodec::codecForName("Windows-1251")->toUnicode(line);
    QString lone;
    bool latin = false;
    static const QRegularExpression apart(QStringLiteral("[^\\w]|\\d"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    for (const QString &word : text.split(apart, Qt::SkipEmptyParts)) {
        if (word.at(0).unicode() < 0x80) {
            latin = true;
            continue;
        }
        if (word.size() > 1 || words.contains(word))
            return QString();
        if (lone.isEmpty() && text.contains(QLatin1Char(' ') + word + QLatin1Char(' ')))
            lone = word;
    }
    return latin ? lone : QString();
}

// What a line's Windows-1251 reading holds of another 8-bit encoding
// (Latin-1) in words, or "".
QString latin1Sign(const QByteArray &line)
{
    const QString word = mixedWord(line);
    if (!word.isEmpty())
        return QTab::tr("слово «%1», у якому змішано латинські й кириличні літери").arg(visible(word));
    const QString lone = loneLetter(line);
    return lone.isEmpty() ? QString() : QTab::tr("окрему кириличну літеру «%1» серед латинських слів").arg(lone);
}

bool mixedLine(const QByteArray &line)
{
    return !latin1Sign(line).isEmpty();
}

// The same text read as UTF-8 is plausible when it holds only what names
// in a price list hold: Latin, Greek and Cyrillic letters with their marks
// (decomposed ones too), punctuation, currency and letter-like signs,
// arrows, symbols, emoji. Windows-1251 upper case that pairs into UTF-8
// mostly lands elsewhere ("ВІ ЦІ" reads "² ֲ", Hebrew).
bool plausibleUtf8(const QString &text)
{
    for (const uint u : text.toUcs4()) {
        const bool ok = u < 0x80 || (u >= 0xA0 && u <= 0x24F) || (u >= 0x2B0 && u <= 0x52F)
                        || (u >= 0x1E00 && u <= 0x1EFF) || (u >= 0x2000 && u <= 0x2BFF)
                        || (u >= 0xFE00 && u <= 0xFE0F) || (u >= 0x1F000 && u <= 0x1FAFF);
        if (!ok)
            return false;
    }
    return true;
}

int firstImplausibleLine(const QByteArray &data)
{
    return firstLine(data, [](const QByteArray &l) { return !plausibleUtf8(QString::fromUtf8(l.constData(), l.size())); });
}

// A line shown in a question: control characters visible, a long one cut.
QString shown(const QString &line)
{
    const int max = 100;
    return visible(line.size() > max ? line.left(max) + QChar(0x2026) : line);
}

// The line of a question shown both ways, and the question on the choice.
QString askReadings(const QString &lead, const QByteArray &line, QTextCodec *codec)
{
    QTextCodec *cp1251 = QTextCodec::codecForName("Windows-1251");
    const QString name = codec ? QStringLiteral("Windows-1251") : QStringLiteral("UTF-8");
    return lead + QTab::tr("\nяк Windows-1251: %1\nяк UTF-8: %2\nІмпортувати файл як %3? "
                           "Якщо ні, нічого не буде змінено.")
                      .arg(shown(cp1251->toUnicode(line)), shown(QString::fromUtf8(line.constData(), line.size())),
                           name);
}

// The question that confirms the chosen reading of a file that reads as
// both, with the first line the readings differ in (the first beyond ASCII).
QString bothReadings(const QByteArray &data, QTextCodec *codec)
{
    QByteArray line;
    const int number = firstLine(
        data,
        [](const QByteArray &l) {
            for (char c : l)
                if (uchar(c) >= 0x80)
                    return true;
            return false;
        },
        &line);
    return askReadings(QTab::tr("Файл читається і як Windows-1251, і як UTF-8, але по-різному. Рядок %1:").arg(number),
                       line, codec);
}

// The line, from 1, that holds data[at], and its bytes.
int lineAt(const QByteArray &data, int at, QByteArray *bytes)
{
    int number = 1, from = 0;
    for (int i = 0; i < at; ++i) {
        if (const int len = lineEnd(data, i, '\n')) {
            i += len - 1;
            from = i + 1;
            ++number;
        }
    }
    int to = at;
    while (to < data.size() && !lineEnd(data, to, '\n'))
        ++to;
    *bytes = data.mid(from, to - from);
    return number;
}

// What was found in UTF-8 with stray bytes: the counts, and the first
// stray byte with its line (put in *line).
QString strayBytes(const QByteArray &data, const Utf8Shape &s, QByteArray *line)
{
    const int number = lineAt(data, s.firstStray, line);
    return QTab::tr("Файл здебільшого в кодуванні UTF-8 (знаків UTF-8 поза ASCII: %1), але рядок %2 містить байт "
                    "0x%3, якого в UTF-8 бути не може (таких байтів у файлі: %4).")
        .arg(s.sequences)
        .arg(number)
        .arg(QString::number(uchar(data[s.firstStray]), 16).toUpper())
        .arg(s.stray);
}

// The question on a file that is not UTF-8 and holds a sign no price list
// does in Windows-1251 ("Ђ", "µ"), with the first line and sign: a line of
// UTF-8 in Windows-1251 text reads so.
QString oddSign(const QByteArray &data)
{
    QByteArray line;
    const int number = firstLine(data, [](const QByteArray &l) { return !plausibleCp1251(l, true); }, &line);
    QTextCodec *cp1251 = QTextCodec::codecForName("Windows-1251");
    QString sign;
    for (char c : line) {
        if (!plausibleCp1251(QByteArray(1, c), true)) {
            sign = visible(cp1251->toUnicode(QByteArray(1, c)));
            break;
        }
    }
    return askReadings(QTab::tr("Файл не в кодуванні UTF-8, а рядок %1 у Windows-1251 містить знак «%2», "
                                "незвичний для прайс-листа: можливо, у файлі змішано два кодування.")
                           .arg(number)
                           .arg(sign),
                       line, cp1251);
}

// The question on a file that is not UTF-8 but holds a line that reads as
// text both ways, with that line.
QString bothAmong(int number, const QByteArray &line)
{
    return askReadings(QTab::tr("Файл не в кодуванні UTF-8, а рядок %1 читається як текст і в Windows-1251, і в "
                                "UTF-8: можливо, у файлі змішано два кодування.")
                           .arg(number),
                       line, QTextCodec::codecForName("Windows-1251"));
}

// The question on a file whose line reads in Windows-1251 with a word of
// Latin and Cyrillic letters: another 8-bit encoding (Latin-1).
QString mixedLetters(int number, const QByteArray &line)
{
    return askReadings(QTab::tr("Файл не в кодуванні UTF-8, а рядок %1 у Windows-1251 містить %2: можливо, файл "
                                "збережено в іншому кодуванні (наприклад, Latin-1).")
                           .arg(number)
                           .arg(latin1Sign(line)),
                       line, QTextCodec::codecForName("Windows-1251"));
}

// The question on a file that is not UTF-8 but holds a line that is, with
// that line.
QString utf8Among(int number, const QByteArray &line)
{
    return askReadings(QTab::tr("Файл не в кодуванні UTF-8, але рядок %1 записано в UTF-8: можливо, у файлі "
                                "змішано два кодування.")
                           .arg(number),
                       line, QTextCodec::codecForName("Windows-1251"));
}

// UTF-16 as spreadsheets save it, with or without its byte order mark: the
// high byte of each digit, separator and line end is a NUL, always on the
// same side of its unit, in at least one unit of 16 (a line of a 200-letter
// name has one in 10). A NUL now and then in an 8-bit file is no such
// pattern, nor are NULs on both sides.
bool isUtf16(const QByteArray &data)
{
    int even = 0, odd = 0;
    for (int i = 0; i < data.size(); ++i)
        if (data[i] == '\0')
            ++(i & 1 ? odd : even);
    const int more = qMax(even, odd), fewer = qMin(even, odd);
    return more >= 2 && more * 16 >= data.size() / 2 && fewer * 8 <= more;
}

} // namespace

QVector<Record> split(const QByteArray &data, char sep, char ent)
{
    QVector<Record> records;
    forEachRecord(data, sep, ent, [&records](Record &r) { records << std::move(r); });
    return records;
}

void forEachRecord(const QByteArray &data, char sep, char ent, const std::function<void(Record &)> &take)
{
    const int n = data.size();
    int i = data.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    int line = 1;
    // A file of nothing but line ends and blanks holds no record.
    bool blank = true;
    for (int k = i; blank && k < n; ++k)
        blank = data[k] == ' ' || (data[k] >= '\t' && data[k] <= '\r');
    if (blank)
        return;
    while (i < n) {
        Record r;
        r.line = line;
        r.fields.reserve(3);
        QByteArray field;
        bool ended = false;
        bool fieldStart = true;
        while (i < n) {
            if (fieldStart && data[i] == '"') {
                QByteArray value;
                int end = 0, breaks = 0;
                // Otherwise the quote is data and the field reads as it stands.
                if (quotedField(data, i, sep, ent, &value, &end, &breaks)) {
                    field = value;
                    i = end;
                    line += breaks;
                }
            }
            fieldStart = false;
            if (i >= n)
                break;
            if (const int len = lineEnd(data, i, ent)) {
                i += len;
                ++line;
                ended = true;
                break;
            }
            const char c = data[i++];
            if (c == sep) {
                r.fields << field;
                field = QByteArray();
                fieldStart = true;
                continue;
            }
            // This byte and the plain ones after it, at once: the field's
            // only run (a quoted field ends at sep or a line end).
            int j = i;
            while (j < n && data[j] != sep && data[j] != ent && !(ent == '\n' && data[j] == '\r'))
                ++j;
            field = QByteArray(data.constData() + i - 1, j - i + 1);
            i = j;
        }
        r.fields << field;
        // The piece after the last line end is no record when empty.
        if (!ended && r.fields.size() == 1 && r.fields.first().isEmpty())
            break;
        take(r);
    }
}

bool parsePrice(const QString &text, qint64 *kopecks)
{
    // goods.price is INT UNSIGNED: a price beyond it is refused, never cut.
    Fixed::Rules rules = Fixed::rules(2, Fixed::Extra::Round, 0, Fixed::kUInt32Max);
    rules.groups = true;
    return Fixed::parse(text, rules, kopecks);
}

QString storedName(const QString &name)
{
    int i = 0;
    while (i < name.size() && name.at(i) == QLatin1Char(' '))
        ++i;
    QString s = name.mid(i);
    if (s.startsWith(QLatin1Char('"'))) {
        int j = 1;
        while (j < s.size() && s.at(j) == QLatin1Char(' '))
            ++j;
        s = QLatin1Char('"') + s.mid(j);
    }
    return s;
}

Encoding checkEncoding(const QByteArray &data, QTextCodec *codec)
{
    Encoding r;
    // Its NUL bytes and two-byte units would read as control characters
    // and broken columns under either choice.
    if (isUtf16(data)) {
        r.refusal = QTab::tr("Файл збережено в кодуванні UTF-16. Збережіть його як CSV у кодуванні UTF-8 або "
                             "Windows-1251 та імпортуйте знову. Нічого не змінено.");
        return r;
    }
    const bool bom = data.startsWith("\xEF\xBB\xBF");
    const bool validUtf8 = isUtf8(data);
    // The mark says UTF-8 and the text says otherwise: neither choice reads it.
    if (bom && !validUtf8) {
        r.refusal = QTab::tr("Файл починається з позначки UTF-8, але рядок %1 не в кодуванні UTF-8. "
                             "Збережіть файл заново в одному кодуванні. Нічого не змінено.")
                        .arg(firstNonUtf8Line(data));
        return r;
    }
    const QString toCp1251 = QTab::tr("Файл не в кодуванні UTF-8 (рядок %1): мабуть, його збережено у Windows-1251. "
                                      "Імпортуйте його як \"*.csv (cp1251) (;)\". Нічого не змінено.");
    const QString toUtf8 = QTab::tr("Файл збережено в кодуванні UTF-8, а не Windows-1251. Імпортуйте його як "
                                    "\"*.csv (utf8) (;)\". Нічого не змінено.");
    if (!validUtf8) {
        const Utf8Shape shape = utf8Shape(data);
        if (almostUtf8(shape)) {
            QByteArray line;
            const QString found = strayBytes(data, shape, &line);
            if (!codec)
                r.refusal = found + QTab::tr(" Виправте цей рядок і імпортуйте файл знову. Нічого не змінено.");
            else
                r.question = askReadings(found, line, codec);
            return r;
        }
        // Taken as Windows-1251 unasked only when it reads as text so: a
        // line of UTF-8 among Windows-1251 ones would store "РњРѕР»РѕРєРѕ"
        // for "Молоко".
        QByteArray mixedBytes, line;
        const int mixed = firstLine(data, mixedLine, &mixedBytes);
        if (!codec) {
            // Neither encoding offered: Latin-1 reads so in Windows-1251.
            r.refusal = mixed ? QTab::tr("Файл не в кодуванні UTF-8 (рядок %1), а рядок %2 у Windows-1251 містить "
                                         "%3: мабуть, файл збережено в іншому кодуванні (наприклад, Latin-1). "
                                         "Збережіть його як CSV у кодуванні UTF-8 або Windows-1251 та імпортуйте "
                                         "знову. Нічого не змінено.")
                                    .arg(firstNonUtf8Line(data))
                                    .arg(mixed)
                                    .arg(latin1Sign(mixedBytes))
                              : toCp1251.arg(firstNonUtf8Line(data));
            return r;
        }
        // Each line by its own bytes: a few lines of UTF-8 are no less
        // UTF-8 among many of Windows-1251.
        if (const int number = firstLine(data, strongUtf8Line, &line))
            r.question = utf8Among(number, line);
        else if (const int both = firstLine(data, weakUtf8Line, &line))
            r.question = bothAmong(both, line);
        else if (mixed)
            r.question = mixedLetters(mixed, mixedBytes);
        else if (!plausibleCp1251(data, true))
            r.question = oddSign(data);
        return r;
    }
    // The mark alone says nothing of the names: ASCII after it reads the
    // same either way.
    bool ascii = true;
    for (int i = bom ? 3 : 0; ascii && i < data.size(); ++i)
        ascii = uchar(data[i]) < 0x80;
    if (ascii)
        return r;
    if (bom) {
        if (codec)
            r.refusal = toUtf8;
        return r;
    }
    // Valid UTF-8 beyond ASCII without a mark: Windows-1251 text of upper
    // case letters each followed by "І", "№", "«"... is valid UTF-8 too, and
    // UTF-8 words of a few letters ("Від") read as Windows-1251 signs. Only
    // the user can tell; a reading that is no text a price list holds
    // settles it.
    if (!readsAsCp1251(data)) {
        if (codec)
            r.refusal = toUtf8;
        return r;
    }
    // Windows-1251 whose every pair that UTF-8 reads as one character is
    // Ukrainian text ("ДІ-ВІ-ДІ", "СЇ"): nothing to ask under its choice.
    if (codec && !firstLine(data, strongUtf8Line) && !firstLine(data, weakUtf8Line))
        return r;
    if (!codec && !plausibleUtf8(QString::fromUtf8(data.constData(), data.size()))) {
        r.refusal = toCp1251.arg(firstImplausibleLine(data));
        return r;
    }
    r.question = bothReadings(data, codec);
    return r;
}

QString visible(QString text)
{
    for (QChar &c : text)
        if (isControl(c))
            c = QChar(QChar::ReplacementCharacter);
    return text;
}

Line check(const Record &record, QTextCodec *codec)
{
    Line l;
    if (record.fields.size() < 3) {
        l.verdict = Verdict::BadColumns;
        return l;
    }
    // Every byte of the field: a NUL must not end the text early.
    auto decode = [codec](const QByteArray &b) {
        return codec ? codec->toUnicode(b) : QString::fromUtf8(b.constData(), b.size());
    };
    l.name = decode(record.fields.at(0));
    if (const int at = controlAt(l.name); at >= 0) {
        l.verdict = Verdict::BadName;
        l.control = l.name.at(at).unicode();
        return l;
    }
    const QByteArray &code = record.fields.at(1);
    bool digits = true;
    for (char c : code)
        digits = digits && c >= '0' && c <= '9';
    l.lengthOk = code.size() == 13 || code.size() == 8;
    if (!digits) {
        l.rawBarcode = decode(code);
        if (const int at = controlAt(l.rawBarcode); at >= 0) {
            l.verdict = Verdict::BadBarcode;
            l.control = l.rawBarcode.at(at).unicode();
            return l;
        }
    }
    if (!l.lengthOk || !digits) {
        if (digits)
            l.rawBarcode = QString::fromLatin1(code.constData(), code.size());
        l.verdict = Verdict::BadBarcode;
        return l;
    }
    // Digits read the same in either encoding; shared until a fix.
    l.barcode = QString::fromLatin1(code.constData(), code.size());
    l.rawBarcode = l.barcode;
    const QChar digit = QLatin1Char(QTab::CSEAN13(l.barcode, code.size() - 1));
    if (l.barcode.at(code.size() - 1) != digit) {
        l.barcode[code.size() - 1] = digit;
        l.checkDigitFixed = true;
    }
    const QString price = decode(record.fields.at(2));
    if (const int at = controlAt(price); at >= 0) {
        l.verdict = Verdict::BadPrice;
        l.control = price.at(at).unicode();
        l.priceText = visible(price).trimmed();
        return l;
    }
    l.priceText = price.trimmed();
    qint64 kopecks = 0;
    if (!parsePrice(l.priceText, &kopecks)) {
        l.verdict = Verdict::BadPrice;
        return l;
    }
    l.price = kopecks;
    if (kopecks == 0)
        l.verdict = Verdict::ZeroPrice;
    return l;
}

} // namespace PriceCsv
