#include "qtabmodel.h"

#include <algorithm>
#include <numeric>
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// A reference: 0 an empty cell; the top bit set a value of its own (its
// slot below); else a packed text, its generation in bit 30 and its place
// in the generation's units below.
constexpr quint32 kOwn = 0x80000000u;
constexpr quint32 kGeneration = 0x40000000u;
constexpr quint32 kPlace = kGeneration - 1;
// Texts are packed in UTF-8 (digits and Latin letters a byte each) in
// blocks of 128 KB: few allocations, none moved or copied as the load grows.
constexpr int kBlockBits = 17;
constexpr quint32 kBlock = 1u << kBlockBits;
// A packed text starts with its length in bytes: one byte below 0x80, else
// two (up to kLongest); 0xFF is the null text.
constexpr uchar kNullText = 0xFF;
constexpr int kLongest = 0x7EFF;
constexpr int kShortUnits = 0x7F / 3;
// A column with more distinct texts than this in one load is not looked up.
constexpr int kShared = 64;

// A load's fresh memory is mapped page by page as it is first written;
// where the system maps a whole range in one call, that takes about half
// the time. Only a hint: the contents stay as they are, and a system
// that refuses maps the pages on first write as before.
void mapAhead(const void *start, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    static const quintptr page = quintptr(sysconf(_SC_PAGESIZE));
    const quintptr from = (quintptr(start) + page - 1) & ~(page - 1);
    const quintptr to = (quintptr(start) + bytes) & ~(page - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
#else
    Q_UNUSED(start)
    Q_UNUSED(bytes)
#endif
}

bool isText(quint32 r)
{
    return r != 0 && !(r & kOwn);
}

bool isNumber(int type)
{
    return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong
           || type == QMetaType::ULongLong || type == QMetaType::Double;
}

bool lessValues(const QVariant &a, const QVariant &b)
{
    if (a.isValid() != b.isValid())
        return !a.isValid();
    if (isNumber(a.userType()) && isNumber(b.userType()))
        return a.toDouble() < b.toDouble();
    return a.toString().compare(b.toString()) < 0;
}

bool shownRole(int role)
{
    return role == Qt::DisplayRole || role == Qt::EditRole;
}

} // namespace

QTabModel::QTabModel(QObject *parent) : QAbstractTableModel(parent) {}

QTabModel::~QTabModel() = default;

int QTabModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_extras.size());
}

int QTabModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

const char *QTabModel::textAt(Ref r, int *length) const
{
    const Texts &t = m_texts[(r & kGeneration) ? 1 : 0];
    const quint32 place = r & kPlace;
    const auto *p = reinterpret_cast<const uchar *>(t.blocks[place >> kBlockBits].get() + (place & (kBlock - 1)));
    if (p[0] == kNullText) {
        *length = 0;
        return nullptr;
    }
    if (p[0] & 0x80) {
        *length = int((quint32(p[0] & 0x7F) << 8) | p[1]);
        return reinterpret_cast<const char *>(p + 2);
    }
    *length = p[0];
    return reinterpret_cast<const char *>(p + 1);
}

QVariant QTabModel::value(Ref r) const
{
    if (r == 0)
        return QVariant();
    if (r & kOwn)
        return m_own[r & ~kOwn];
    int length = 0;
    const char *p = textAt(r, &length);
    if (!p)
        return QString();
    // fromUtf8 makes no text of nothing a null one.
    return length > 0 ? QString::fromUtf8(p, length) : QString(QLatin1String(""));
}

QTabModel::Ref QTabModel::packText(const QString &text)
{
    const QChar *u = text.constData();
    const int units = text.size();
    // A unit takes at most three bytes: a short text's length fits one byte
    // whatever it holds, and it is written in one pass, its length after.
    const bool isShort = units <= kShortUnits;
    int length = 0;
    if (!isShort) {
        // Its UTF-8 length first; a lone surrogate has none and keeps its own value.
        for (int i = 0; i < units; ++i) {
            const ushort c = u[i].unicode();
            if (c < 0x80) {
                length += 1;
            } else if (c < 0x800) {
                length += 2;
            } else if (QChar::isHighSurrogate(c) && i + 1 < units && QChar::isLowSurrogate(u[i + 1].unicode())) {
                length += 4;
                ++i;
            } else if (QChar::isSurrogate(c)) {
                return 0;
            } else {
                length += 3;
            }
            if (length > kLongest)
                return 0;
        }
    }
    const quint32 need = isShort ? 1 + 3 * quint32(units) : (length < 0x80 ? 1 : 2) + quint32(length);
    Texts &t = m_texts[m_generation];
    quint32 place = qMax<quint32>(t.used, 1); // place 0 would read as an empty cell
    if ((place & (kBlock - 1)) + need > kBlock)
        place = ((place >> kBlockBits) + 1) << kBlockBits;
    if (place + need > kPlace)
        return 0;
    while ((place + need - 1) >> kBlockBits >= t.blocks.size()) {
        // Mapped whole: a load that takes a block mostly fills it.
        t.blocks.emplace_back(new char[kBlock]);
        mapAhead(t.blocks.back().get(), kBlock);
    }
    uchar *const start = reinterpret_cast<uchar *>(t.blocks[place >> kBlockBits].get() + (place & (kBlock - 1)));
    uchar *p = start + (isShort || length < 0x80 ? 1 : 2);
    for (int i = 0; i < units; ++i) {
        uint c = u[i].unicode();
        if (c < 0x80) {
            *p++ = uchar(c);
        } else if (c < 0x800) {
            *p++ = uchar(0xC0 | (c >> 6));
            *p++ = uchar(0x80 | (c & 0x3F));
        } else if (QChar::isHighSurrogate(c) && i + 1 < units && QChar::isLowSurrogate(u[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(ushort(c), u[++i].unicode());
            *p++ = uchar(0xF0 | (c >> 18));
            *p++ = uchar(0x80 | ((c >> 12) & 0x3F));
            *p++ = uchar(0x80 | ((c >> 6) & 0x3F));
            *p++ = uchar(0x80 | (c & 0x3F));
        } else if (QChar::isSurrogate(c)) {
            return 0; // only a short text gets here: nothing is taken
        } else {
            *p++ = uchar(0xE0 | (c >> 12));
            *p++ = uchar(0x80 | ((c >> 6) & 0x3F));
            *p++ = uchar(0x80 | (c & 0x3F));
        }
    }
    if (isShort)
        length = int(p - start - 1);
    if (text.isNull()) {
        start[0] = kNullText;
    } else if (length < 0x80) {
        start[0] = uchar(length);
    } else {
        start[0] = uchar(0x80 | (length >> 8));
        start[1] = uchar(length & 0xFF);
    }
    t.used = place + quint32(p - start);
    return (m_generation ? kGeneration : 0) | place;
}

QTabModel::Ref QTabModel::ownValue(const QVariant &value)
{
    if (!value.isValid())
        return 0;
    if (!m_freeOwn.empty()) {
        const quint32 slot = m_freeOwn.back();
        m_freeOwn.pop_back();
        m_own[slot] = value;
        return kOwn | slot;
    }
    m_own.push_back(value);
    return kOwn | quint32(m_own.size() - 1);
}

void QTabModel::put(Ref &cell, Ref r)
{
    if (cell & kOwn) {
        const quint32 slot = cell & ~kOwn;
        m_own[slot] = QVariant();
        m_freeOwn.push_back(slot);
    }
    cell = r;
}

void QTabModel::commitRefill() const
{
    if (m_refillRow < 0)
        return;
    auto *self = const_cast<QTabModel *>(this);
    const int row = m_refillRow;
    m_refillRow = -1;
    for (int c = 0; c < int(m_refill.size()) && c < m_columns; ++c)
        self->put(self->ref(row, c), self->ownValue(m_refill[size_t(c)]));
    m_refill.clear();
}

QVariant QTabModel::data(const QModelIndex &index, int role) const
{
    commitRefill();
    if (!index.isValid() || index.row() >= int(m_extras.size()) || index.column() >= m_columns)
        return QVariant();
    if (shownRole(role))
        return value(ref(index.row(), index.column()));
    if (const auto &extras = m_extras[size_t(index.row())])
        for (const Extra &e : *extras)
            if (e.column == index.column() && e.role == role)
                return e.value;
    return QVariant();
}

bool QTabModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    commitRefill();
    if (!index.isValid() || index.row() >= int(m_extras.size()) || index.column() >= m_columns)
        return false;
    const int c = index.column();
    if (shownRole(role)) {
        Ref &cell = ref(index.row(), c);
        const QVariant now = this->value(cell);
        if (now == value && now.userType() == value.userType())
            return true;
        put(cell, ownValue(value));
    } else {
        Extras &extras = m_extras[size_t(index.row())];
        if (!extras) {
            if (!value.isValid())
                return true;
            extras = std::make_unique<std::vector<Extra>>();
        }
        auto it = std::find_if(extras->begin(), extras->end(),
                               [&](const Extra &e) { return e.column == c && e.role == role; });
        if (it != extras->end()) {
            if (it->value == value)
                return true;
            if (value.isValid())
                it->value = value;
            else
                extras->erase(it);
        } else if (value.isValid()) {
            extras->push_back({c, role, value});
        } else {
            return true;
        }
    }
    emit dataChanged(index, index, shownRole(role) ? QVector<int>{Qt::DisplayRole, Qt::EditRole} : QVector<int>{role});
    return true;
}

QVariant QTabModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && shownRole(role) && section >= 0 && section < m_headers.size()
        && m_headers.at(section).isValid())
        return m_headers.at(section);
    if (orientation == Qt::Horizontal && shownRole(role) && section >= 0 && section < m_columns)
        return section + 1;
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool QTabModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role)
{
    if (orientation != Qt::Horizontal || !shownRole(role) || section < 0 || section >= m_columns)
        return false;
    m_headers[section] = value;
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags QTabModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool QTabModel::insertRows(int row, int count, const QModelIndex &parent)
{
    commitRefill();
    if (parent.isValid() || row < 0 || row > int(m_extras.size()) || count <= 0)
        return false;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    for (std::vector<Ref> &column : m_refs)
        column.insert(column.begin() + row, size_t(count), Ref(0));
    // unique_ptr cannot be copied into place: grown at the end, then rotated.
    const size_t before = m_extras.size();
    m_extras.resize(before + size_t(count));
    std::rotate(m_extras.begin() + row, m_extras.begin() + std::ptrdiff_t(before), m_extras.end());
    endInsertRows();
    return true;
}

bool QTabModel::removeRows(int row, int count, const QModelIndex &parent)
{
    commitRefill();
    if (parent.isValid() || row < 0 || count <= 0 || row + count > int(m_extras.size()))
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    for (std::vector<Ref> &column : m_refs) {
        for (int r = row; r < row + count; ++r)
            put(column[size_t(r)], 0);
        column.erase(column.begin() + row, column.begin() + row + count);
    }
    m_extras.erase(m_extras.begin() + row, m_extras.begin() + row + count);
    endRemoveRows();
    return true;
}

bool QTabModel::insertColumns(int column, int count, const QModelIndex &parent)
{
    commitRefill();
    if (parent.isValid() || column < 0 || column > m_columns || count <= 0)
        return false;
    beginInsertColumns(QModelIndex(), column, column + count - 1);
    m_refs.insert(m_refs.begin() + column, size_t(count), std::vector<Ref>(m_extras.size(), Ref(0)));
    m_columns += count;
    m_headers.insert(column, count, QVariant());
    for (Extras &extras : m_extras)
        if (extras)
            for (Extra &e : *extras)
                if (e.column >= column)
                    e.column += count;
    endInsertColumns();
    return true;
}

bool QTabModel::removeColumns(int column, int count, const QModelIndex &parent)
{
    commitRefill();
    if (parent.isValid() || column < 0 || count <= 0 || column + count > m_columns)
        return false;
    beginRemoveColumns(QModelIndex(), column, column + count - 1);
    for (int c = column; c < column + count; ++c)
        for (Ref &cell : m_refs[size_t(c)])
            put(cell, 0);
    m_refs.erase(m_refs.begin() + column, m_refs.begin() + column + count);
    m_columns -= count;
    m_headers.remove(column, count);
    for (Extras &extras : m_extras) {
        if (!extras)
            continue;
        auto &x = *extras;
        x.erase(std::remove_if(x.begin(), x.end(),
                               [&](const Extra &e) { return e.column >= column && e.column < column + count; }),
                x.end());
        for (Extra &e : x)
            if (e.column >= column + count)
                e.column -= count;
    }
    endRemoveColumns();
    return true;
}

void QTabModel::setRowCount(int rows)
{
    commitRefill();
    rows = qMax(0, rows);
    if (rows > int(m_extras.size())) {
        // A whole list's rows at once: room for exactly them, not the
        // vector's doubling.
        for (std::vector<Ref> &column : m_refs) {
            column.reserve(size_t(rows));
            mapAhead(column.data() + column.size(), (column.capacity() - column.size()) * sizeof(Ref));
        }
        m_extras.reserve(size_t(rows));
        mapAhead(m_extras.data() + m_extras.size(), (m_extras.capacity() - m_extras.size()) * sizeof(Extras));
        insertRows(int(m_extras.size()), rows - int(m_extras.size()));
    } else if (rows < int(m_extras.size())) {
        removeRows(rows, int(m_extras.size()) - rows);
    }
}

QVariant *QTabModel::refillRow(int row, int columns)
{
    commitRefill();
    if (row < 0 || row >= int(m_extras.size()))
        return nullptr;
    columns = qBound(0, columns, m_columns);
    for (int c = columns; c < m_columns; ++c)
        put(ref(row, c), 0);
    m_extras[size_t(row)].reset();
    m_refill.reserve(size_t(qMax(columns, 1)));
    for (int c = 0; c < columns; ++c)
        m_refill.push_back(value(ref(row, c)));
    m_refillRow = row;
    return m_refill.data();
}

void QTabModel::startLoad()
{
    commitRefill();
    // A load left unfinished is finished first: its texts are all in one generation.
    finishLoad();
    m_generation ^= 1;
    m_texts[m_generation] = Texts();
    m_shared.assign(size_t(m_columns), QHash<QString, Ref>());
}

void QTabModel::loadRow(int row, int columns)
{
    commitRefill();
    if (row < 0 || row >= int(m_extras.size()))
        return;
    for (int c = qMax(0, columns); c < m_columns; ++c)
        put(ref(row, c), 0);
    m_extras[size_t(row)].reset();
}

void QTabModel::loadValue(int row, int column, const QVariant &value)
{
    if (row < 0 || row >= int(m_extras.size()) || column < 0 || column >= m_columns)
        return;
    Ref r = 0;
    if (value.userType() == QMetaType::QString) {
        // The text where the value holds it: no copy per cell.
        const QString &text = *static_cast<const QString *>(value.constData());
        // A null and an empty text are equal as keys, but not as values:
        // neither is looked up (each packs into one byte).
        QHash<QString, Ref> *shared =
            size_t(column) < m_shared.size() && !text.isEmpty() ? &m_shared[size_t(column)] : nullptr;
        if (shared && shared->size() <= kShared) {
            const auto known = shared->constFind(text);
            if (known != shared->constEnd()) {
                put(ref(row, column), known.value());
                return;
            }
        }
        r = packText(text);
        if (r && shared && shared->size() <= kShared)
            shared->insert(text, r);
    }
    put(ref(row, column), r ? r : ownValue(value));
}

void QTabModel::finishLoad()
{
    m_shared.clear();
    const int older = m_generation ^ 1;
    if (m_texts[older].blocks.empty())
        return;
    // Rows the load did not reach keep their texts, moved to this load's.
    for (std::vector<Ref> &column : m_refs)
        for (Ref &cell : column)
            if (isText(cell) && bool(cell & kGeneration) == bool(older)) {
                const QString text = value(cell).toString();
                const Ref r = packText(text);
                cell = r ? r : ownValue(text);
            }
    m_texts[older] = Texts();
}

void QTabModel::clear()
{
    beginResetModel();
    m_refillRow = -1;
    m_refill.clear();
    m_refs.clear();
    m_extras.clear();
    m_columns = 0;
    m_headers.clear();
    m_own.clear();
    m_freeOwn.clear();
    m_texts[0] = Texts();
    m_texts[1] = Texts();
    m_shared.clear();
    endResetModel();
}

bool QTabModel::lessShown(Ref a, Ref b) const
{
    if (isText(a) && isText(b)) {
        // UTF-8 bytes order as code points do, and so as the shown texts'
        // UTF-16 units do, but where a character beyond U+FFFF (a surrogate
        // pair in UTF-16) meets one from U+E000 on: there the pair is less.
        int la = 0, lb = 0;
        const auto *pa = reinterpret_cast<const uchar *>(textAt(a, &la));
        const auto *pb = reinterpret_cast<const uchar *>(textAt(b, &lb));
        const int common = qMin(la, lb);
        int i = 0;
        while (i < common && pa[i] == pb[i])
            ++i;
        if (i == common)
            return la < lb;
        const uchar ca = pa[i], cb = pb[i];
        if (ca >= 0xF0 && (cb == 0xEE || cb == 0xEF))
            return true;
        if (cb >= 0xF0 && (ca == 0xEE || ca == 0xEF))
            return false;
        return ca < cb;
    }
    return lessValues(value(a), value(b));
}

void QTabModel::sort(int column, Qt::SortOrder order)
{
    commitRefill();
    const int rows = int(m_extras.size());
    if (column < 0 || column >= m_columns || rows < 2)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> perm(static_cast<size_t>(rows));
    std::iota(perm.begin(), perm.end(), 0);
    const std::vector<Ref> &key = m_refs[size_t(column)];
    std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
        return order == Qt::AscendingOrder ? lessShown(key[size_t(a)], key[size_t(b)])
                                           : lessShown(key[size_t(b)], key[size_t(a)]);
    });
    std::vector<Ref> sorted(perm.size());
    for (std::vector<Ref> &cells : m_refs) {
        for (size_t i = 0; i < perm.size(); ++i)
            sorted[i] = cells[size_t(perm[i])];
        cells.swap(sorted);
    }
    std::vector<Extras> extras(m_extras.size());
    std::vector<int> newRow(perm.size());
    for (size_t i = 0; i < perm.size(); ++i) {
        extras[i] = std::move(m_extras[size_t(perm[i])]);
        newRow[size_t(perm[i])] = int(i);
    }
    m_extras.swap(extras);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &i : from)
        to << index(newRow[size_t(i.row())], i.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
