#pragma once
// dBASE III files for the tests and benchmarks: a header, one descriptor
// per field, and records of blank-padded values.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace zuvtest {

struct DbfField {
    QByteArray name;
    char type;
    int length;
};

inline void putLe(QByteArray &b, int at, quint32 v, int width)
{
    for (int i = 0; i < width; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xff);
}

// Each record's values are cut or blank-padded to their field's length;
// declared < 0 writes the real record count.
inline QByteArray dbfBytes(const QList<DbfField> &fields, const QList<QList<QByteArray>> &records,
                           qint64 declared = -1, char type = 3)
{
    int recordLength = 1;
    for (const DbfField &f : fields)
        recordLength += f.length;
    const int headerLength = 32 + 32 * fields.size() + 1;
    QByteArray b(headerLength, '\0');
    b[0] = type;
    b[1] = 126;
    b[2] = 1;
    b[3] = 1;
    putLe(b, 4, quint32(declared < 0 ? records.size() : declared), 4);
    putLe(b, 8, quint32(headerLength), 2);
    putLe(b, 10, quint32(recordLength), 2);
    for (int i = 0; i < fields.size(); ++i) {
        const int at = 32 + 32 * i;
        const QByteArray name = fields[i].name.left(10);
        for (int c = 0; c < name.size(); ++c)
            b[at + c] = name[c];
        b[at + 11] = fields[i].type;
        b[at + 16] = char(fields[i].length);
    }
    b[headerLength - 1] = 0x0d;
    b.reserve(headerLength + records.size() * recordLength + 1);
    for (const QList<QByteArray> &r : records) {
        b += ' ';
        for (int i = 0; i < fields.size(); ++i)
            b += r.value(i).left(fields[i].length).leftJustified(fields[i].length, ' ');
    }
    b += char(0x1a);
    return b;
}

// The client file: five fields, the card in the second, the level in the fifth.
inline QList<DbfField> clientFields()
{
    return {{"NAME", 'C', 20}, {"CARD", 'C', 10}, {"PHONE", 'C', 13}, {"SUMMA", 'N', 10}, {"LEVEL", 'N', 2}};
}
inline QByteArray clientDbf(const QList<QPair<QByteArray, QByteArray>> &cardLevel)
{
    QList<QList<QByteArray>> records;
    records.reserve(cardLevel.size());
    for (const auto &c : cardLevel)
        records << QList<QByteArray>{"Клієнт", c.first, "0", "0", c.second};
    return dbfBytes(clientFields(), records);
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace zuvtest
