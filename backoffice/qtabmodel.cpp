#include "qtabmodel.h"

#include <algorithm>
#include <numeric>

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

static bool shownRole(int role)
{
    return role == Qt::DisplayRole || role == Qt::EditRole;
}

QVariant QTabModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_extras.size()) || index.column() >= m_columns)
        return QVariant();
    if (shownRole(role))
        return cell(index.row(), index.column());
    if (const auto &extras = m_extras[size_t(index.row())])
        for (const Extra &e : *extras)
            if (e.column == index.column() && e.role == role)
                return e.value;
    return QVariant();
}

bool QTabModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= int(m_extras.size()) || index.column() >= m_columns)
        return false;
    const int c = index.column();
    if (shownRole(role)) {
        QVariant &v = cells(index.row())[c];
        if (v == value && v.userType() == value.userType())
            return true;
        v = value;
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
    if (parent.isValid() || row < 0 || row > int(m_extras.size()) || count <= 0)
        return false;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    const size_t at = size_t(row) * size_t(m_columns), added = size_t(count) * size_t(m_columns);
    if (row == int(m_extras.size()))
        m_cells.resize(m_cells.size() + added);
    else
        m_cells.insert(m_cells.begin() + std::ptrdiff_t(at), added, QVariant());
    // unique_ptr cannot be copied into place: grown at the end, then rotated.
    const size_t before = m_extras.size();
    m_extras.resize(before + size_t(count));
    std::rotate(m_extras.begin() + row, m_extras.begin() + std::ptrdiff_t(before), m_extras.end());
    endInsertRows();
    return true;
}

bool QTabModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > int(m_extras.size()))
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    const size_t at = size_t(row) * size_t(m_columns), removed = size_t(count) * size_t(m_columns);
    m_cells.erase(m_cells.begin() + std::ptrdiff_t(at), m_cells.begin() + std::ptrdiff_t(at + removed));
    m_extras.erase(m_extras.begin() + row, m_extras.begin() + row + count);
    endRemoveRows();
    return true;
}

void QTabModel::restride(int columns, int insertedAt, int inserted)
{
    const size_t rows = m_extras.size();
    std::vector<QVariant> cells(rows * size_t(columns));
    for (size_t r = 0; r < rows; ++r)
        for (int c = 0; c < m_columns; ++c) {
            // Columns at insertedAt and beyond move by `inserted` (negative: removed).
            const int to = c < insertedAt ? c : c + inserted;
            if (inserted < 0 && c >= insertedAt && c < insertedAt - inserted)
                continue;
            cells[r * size_t(columns) + size_t(to)] = std::move(m_cells[r * size_t(m_columns) + size_t(c)]);
        }
    m_cells.swap(cells);
}

bool QTabModel::insertColumns(int column, int count, const QModelIndex &parent)
{
    if (parent.isValid() || column < 0 || column > m_columns || count <= 0)
        return false;
    beginInsertColumns(QModelIndex(), column, column + count - 1);
    restride(m_columns + count, column, count);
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
    if (parent.isValid() || column < 0 || count <= 0 || column + count > m_columns)
        return false;
    beginRemoveColumns(QModelIndex(), column, column + count - 1);
    restride(m_columns - count, column, -count);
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
    rows = qMax(0, rows);
    if (rows > int(m_extras.size())) {
        // A whole list's rows at once: room for exactly them, not the
        // vector's doubling.
        m_cells.reserve(size_t(rows) * size_t(m_columns));
        m_extras.reserve(size_t(rows));
        insertRows(int(m_extras.size()), rows - int(m_extras.size()));
    }
    else if (rows < int(m_extras.size()))
        removeRows(rows, int(m_extras.size()) - rows);
}

QVariant *QTabModel::refillRow(int row, int columns)
{
    if (row < 0 || row >= int(m_extras.size()))
        return nullptr;
    QVariant *values = cells(row);
    for (int c = qMax(0, columns); c < m_columns; ++c)
        values[c] = QVariant();
    m_extras[size_t(row)].reset();
    return values;
}

void QTabModel::clear()
{
    beginResetModel();
    m_cells.clear();
    m_extras.clear();
    m_columns = 0;
    m_headers.clear();
    endResetModel();
}
static bool lessShown(const QVariant &a, const QVariant &b)
{
    if (a.isValid() != b.isValid())
        return !a.isValid();
    const int ta = a.userType(), tb = b.userType();
    auto number = [](int t) {
        return t == QMetaType::Int || t == QMetaType::UInt || t == QMetaType::LongLong || t == QMetaType::ULongLong
               || t == QMetaType::Double;
    };
    if (number(ta) && number(tb))
        return a.toDouble() < b.toDouble();
    return a.toString().compare(b.toString()) < 0;
}

void QTabModel::sort(int column, Qt::SortOrder order)
{
    const int rows = int(m_extras.size());
    if (column < 0 || column >= m_columns || rows < 2)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> perm(static_cast<size_t>(rows));
    std::iota(perm.begin(), perm.end(), 0);
    std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
        return order == Qt::AscendingOrder ? lessShown(cell(a, column), cell(b, column))
                                           : lessShown(cell(b, column), cell(a, column));
    });
    std::vector<QVariant> cells(m_cells.size());
    std::vector<Extras> extras(m_extras.size());
    std::vector<int> newRow(perm.size());
    for (size_t i = 0; i < perm.size(); ++i) {
        const size_t from = size_t(perm[i]);
        std::move(m_cells.begin() + std::ptrdiff_t(from * size_t(m_columns)),
                  m_cells.begin() + std::ptrdiff_t((from + 1) * size_t(m_columns)),
                  cells.begin() + std::ptrdiff_t(i * size_t(m_columns)));
        extras[i] = std::move(m_extras[from]);
        newRow[from] = int(i);
    }
    m_cells.swap(cells);
    m_extras.swap(extras);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &i : from)
        to << index(newRow[size_t(i.row())], i.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
