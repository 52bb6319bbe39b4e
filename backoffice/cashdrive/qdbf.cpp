/*
 * Reads a dBASE III table from disk, read only, and shows it as a Qt table model. Open checks the
 * header against the file size before reading anything, then builds a field list that starts with
 * a one-byte deletion-flag column. It then reads every declared record into one byte array held by
 * the model. The model cuts each cell from that array by record length and field offset, and
 * decodes it as Windows-1251. Close clears the model and the file. Errors are kept as a code, a
 * text and a reason.
 */
#include "cashdrive/qdbf.h"

#include <QFile>
#include <QTextCodec>

#include <climits>

namespace {

// Reads `width` bytes as a little-endian number, e.g. bytes 0x10 0x27 give 0x2710, which is 10000.
quint32 le(const QByteArray &b, int at, int width)
{
    quint32 v = 0;
    for (int i = width - 1; i >= 0; --i)
        v = (v << 8) | quint8(b.at(at + i));
    return v;
}

const int kHeader = 32;
const int kDescriptor = 32;

} // namespace

// ---------------------------------------------------------------- QDbfModel

QDbfModel::QDbfModel(QObject *parent) : QAbstractTableModel(parent) {}

QDbfModel::~QDbfModel() = default;

int QDbfModel::rowCount(const QModelIndex &) const
{
    return m_recordCount;
}

int QDbfModel::columnCount(const QModelIndex &) const
{
    return m_headers.size();
}

// The cell starts at record × record length + field offset. For example, record length 20 and
// offsets {0, 1, 11} put record 2, column 2 at byte 51. A short last record is cut by mid(), and a
// start past the end gives an empty array.
QByteArray QDbfModel::field(int record, int column) const
{
    if (record < 0 || column < 0 || column >= m_offsets.size() || m_recordLength <= 0)
        return QByteArray();
    const qint64 start = qint64(record) * m_recordLength + m_offsets.at(column);
    if (start >= m_records.size())
        return QByteArray();
    return m_records.mid(int(start), m_lengths.at(column));
}

QVariant QDbfModel::data(const QModelIndex &index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !index.isValid() || index.row() >= m_recordCount
        || index.column() >= m_headers.size())
        return QVariant();
    // The codec is looked up once, on the first call.
    static QTextCodec *codec = QTextCodec::codecForName("Windows-1251");
    return codec->toUnicode(field(index.row(), index.column()));
}

QVariant QDbfModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return QString::number(section + 1);
    return section >= 0 && section < m_headers.size() ? QVariant(m_headers.at(section)) : QVariant();
}

void QDbfModel::clear()
{
    m_recordCount = 0;
    m_recordLength = 0;
    m_headers.clear();
    m_lengths.clear();
    m_records.clear();
    m_offsets.clear();
}

// --------------------------------------------------------------------- QDbf

QDbf::QDbf(QObject *parent)
    : QObject(parent), m_parent(parent), m_errorText(tr("No error")), m_model(new QDbfModel(parent))
{
}

QDbf::~QDbf()
{
    Close();
    delete m_model;
}

// Stores the code, text and reason, and returns the code so that callers can return fail(...)
// directly.
qint64 QDbf::fail(qint64 code, const QString &text, const QString &reason)
{
    m_error = code;
    m_errorText = text;
    m_reason = reason;
    return code;
}

qint64 QDbf::badHeader(const QString &reason)
{
    return fail(BadHeader, tr("DBF header does not match the file!"), reason);
}

qint64 QDbf::Open(const QString &path)
{
    // m_file is set before the file is opened and is kept after any failure, so Close must be
    // called before Open can be used again.
    m_error = 0;
    m_errorText = tr("No error.");
    m_reason.clear();
    if (m_file)
        return fail(AlreadyOpen, tr("File is already open!"), tr("Файл уже відкрито."));
    m_file = new QFile(path, m_parent);
    // Read only: a client file is never changed, and a mistyped path is not created.
    if (!m_file->open(QIODevice::ReadOnly))
        return fail(m_file->error(), m_file->errorString(),
                    tr("Файл не відкривається: %1").arg(m_file->errorString()));
    const qint64 size = m_file->size();
    QByteArray head = m_file->read(kHeader);
    if (head.isEmpty())
        return fail(NotSupported, tr("DBF file type not supported!"), tr("Файл порожній."));
    // The type byte is checked before the length. For example, a one-byte file holding 0x03 passes
    // this check and fails on the length check below.
    if (quint8(head.at(0)) != 3)
        return fail(NotSupported, tr("DBF file type not supported!"),
                    tr("Тип файлу 0x%1 не підтримується, потрібен dBASE III (0x03).")
                        .arg(QString::number(quint8(head.at(0)), 16).rightJustified(2, QLatin1Char('0')).toUpper()));
    if (head.size() < kHeader)
        return badHeader(tr("Файл (%1 байт) коротший за заголовок (%2 байти).").arg(size).arg(kHeader));
    // The record count is 4 bytes at offset 4, the header length is 2 bytes at 8, and the record
    // length is 2 bytes at 10.
    const quint32 count = le(head, 4, 4);
    const int headerLength = int(le(head, 8, 2));
    const int recordLength = int(le(head, 10, 2));
    // Nothing is allocated for what the file cannot hold.
    if (headerLength < kHeader || headerLength > size)
        return badHeader(tr("Довжина заголовка %1 байт не відповідає файлу розміром %2 байт.").arg(headerLength).arg(size));
    if (recordLength < 1)
        return badHeader(tr("Довжина запису в заголовку 0 байт."));
    m_headerLength = headerLength;
    const QByteArray descriptors = m_file->read(headerLength - kHeader);
    if (descriptors.size() != headerLength - kHeader)
        return fail(m_file->error() ? qint64(m_file->error()) : qint64(BadHeader), tr("DBF header does not match the file!"),
                    tr("Опис полів не прочитано."));
    QList<QString> headers{QStringLiteral("D C(1)")};
    QList<unsigned char> lengths{1};
    int width = 1;
    // Reads 32-byte descriptors while a whole descriptor fits before the header's end. For
    // example, header length 97 gives two fields, and the last byte of the header is not read as a
    // field. The name is at most 11 bytes and ends at a NUL; the type is at byte 11 and the length
    // at byte 16.
    for (int at = 0; kHeader + at + kDescriptor - 1 < headerLength; at += kDescriptor) {
        QByteArray name = descriptors.mid(at, 11);
        const int nul = name.indexOf('\0');
        if (nul >= 0)
            name.truncate(nul);
        const char type = descriptors.at(at + 11);
        const unsigned char length = quint8(descriptors.at(at + 16));
        headers << QString::fromUtf8(name) + " " + QLatin1Char(type) + " " + QString::number(length);
        lengths << length;
        width += length;
    }
    // Fields past the record's end would be cut from the next record; and
    // with a wrong record length no record count below means anything.
    if (width > recordLength)
        return badHeader(tr("Поля разом із позначкою вилучення займають %1 байт, а довжина запису в заголовку — %2 байт.")
                             .arg(width)
                             .arg(recordLength));
    const qint64 body = size - headerLength;
    const QString counts = tr("Записів у заголовку: %1, цілих записів у файлі: %2.");
    // For example, a 1000-byte file with header length 97 and record length 50 holds 903 / 50 = 18
    // whole records, so a declared count of 20 is rejected.
    if (count > quint32(INT_MAX) || qint64(count) > body / recordLength)
        return badHeader(counts.arg(count).arg(body / recordLength));
    // Whole records past the declared ones (the end mark 0x1A aside) mean a
    // header that lost count: which records are the table is unknown.
    char last = 0;
    if (body > 0 && m_file->seek(size - 1))
        m_file->getChar(&last);
    // A final 0x1A byte is not counted. For example, a body of 901 bytes ending in 0x1A holds 900
    // / 50 = 18 records.
    const qint64 held = (body - (last == 0x1A ? 1 : 0)) / recordLength;
    if (held > qint64(count))
        return badHeader(counts.arg(count).arg(held));
    if (!m_file->seek(headerLength))
        return fail(m_file->error(), m_file->errorString(), tr("Файл не читається: %1").arg(m_file->errorString()));

    m_model->m_recordCount = int(count);
    m_model->m_recordLength = recordLength;
    m_model->m_headers = headers;
    m_model->m_lengths = lengths;
    // Only the declared records are read; anything after them is left unread.
    m_model->m_records = m_file->read(qint64(count) * recordLength);
    int offset = 0;
    // The offsets are running sums of the field lengths, e.g. lengths {1, 10, 8} give offsets {0,
    // 1, 11}.
    for (unsigned char length : qAsConst(m_model->m_lengths)) {
        m_model->m_offsets << offset;
        offset += length;
    }
    return 0;
}

void QDbf::Close()
{
    m_model->clear();
    if (m_file) {
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
    // Close also resets the error state, so the error details of a failed Open are lost after
    // Close.
    m_error = 0;
    m_errorText = tr("No error.");
    m_reason.clear();
}

// Returns -1 when the file does not open, has fewer than 8 bytes, or is not type 0x03. Otherwise
// it returns the header's count without checking it against the file.
int QDbf::GetCountRecord(QString path, QObject *parent)
{
    QFile *file = new QFile(path, parent);
    int result = -1;
    if (file->open(QIODevice::ReadOnly)) {
        const QByteArray head = file->read(8);
        if (head.size() == 8 && quint8(head.at(0)) == 3)
            result = int(le(head, 4, 4));
    }
    file->close();
    delete file;
    return result;
}
