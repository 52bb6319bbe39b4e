#include "qtabmodel.h"

#include <algorithm>
#include <numeric>

QTabModel::QTabModel(QObject *parent) : QAbstractTableModel(parent) {}

QTabModel::~QTabModel() = default;

int QTabModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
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
    if (!index.isValid() || index.row() >= int(m_rows.size()) || index.column() >= m_columns)
        return QVariant();
    const Row &r = m_rows[size_t(index.row())];
    if (shownRole(role))
        return index.column() < r.values.size() ? r.values.at(index.column()) : QVariant();
    if (r.extras)
        for (const Extra &e : *r.extras)
            if (e.column == index.column() && e.role == role)
                return e.value;
    return QVariant();
}

bool QTabModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.row() >= int(m_rows.size()) || index.column() >= m_columns)
        return false;
    Row &r = m_rows[size_t(index.row())];
    const int c = index.column();
    if (shownRole(role)) {
        if (c < r.values.size() && r.values.at(c) == value && r.values.at(c).userType() == value.userType())
            return true;
        if (r.values.size() <= c) {
            if (!value.isValid())
                return true;
            r.values.resize(m_columns);
        }
        r.values[c] = value;
    } else {
        if (!r.extras) {
            if (!value.isValid())
                return true;
            r.extras = std::make_unique<std::vector<Extra>>();
        }
        auto it = std::find_if(r.extras->begin(), r.extras->end(),
                               [&](const Extra &e) { return e.column == c && e.role == role; });
        if (it != r.extras->end()) {
            if (it->value == value)
                return true;
            if (value.isValid())
                it->value = value;
            else
                r.extras->erase(it);
        } else if (value.isValid()) {
            r.extras->push_back({c, role, value});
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
    if (parent.isValid() || row < 0 || row > int(m_rows.size()) || count <= 0)
        return false;
    beginInsertRows(QModelIndex(), row, row + count - 1);
    if (row == int(m_rows.size())) {
        m_rows.resize(m_rows.size() + size_t(count));
    } else {
        std::vector<Row> added;
        added.resize(size_t(count));
        m_rows.insert(m_rows.begin() + row, std::make_move_iterator(added.begin()),
                      std::make_move_iterator(added.end()));
    }
    endInsertRows();
    return true;
}

bool QTabModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > int(m_rows.size()))
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_rows.erase(m_rows.begin() + row, m_rows.begin() + row + count);
    endRemoveRows();
    return true;
}

bool QTabModel::insertColumns(int column, int count, const QModelIndex &parent)
{
    if (parent.isValid() || column < 0 || column > m_columns || count <= 0)
        return false;
    beginInsertColumns(QModelIndex(), column, column + count - 1);
    m_columns += count;
    m_headers.insert(column, count, QVariant());
    for (Row &r : m_rows) {
        if (column < r.values.size())
            r.values.insert(column, count, QVariant());
        if (r.extras)
            for (Extra &e : *r.extras)
                if (e.column >= column)
                    e.column += count;
    }
    endInsertColumns();
    return true;
}

bool QTabModel::removeColumns(int column, int count, const QModelIndex &parent)
{
    if (parent.isValid() || column < 0 || count <= 0 || column + count > m_columns)
        return false;
    beginRemoveColumns(QModelIndex(), column, column + count - 1);
    m_columns -= count;
    m_headers.remove(column, count);
    for (Row &r : m_rows) {
        if (column < r.values.size())
            r.values.remove(column, qMin(count, r.values.size() - column));
        if (r.extras) {
            auto &x = *r.extras;
            x.erase(std::remove_if(x.begin(), x.end(),
                                   [&](const Extra &e) { return e.column >= column && e.column < column + count; }),
                    x.end());
            for (Extra &e : x)
                if (e.column >= column + count)
                    e.column -= count;
        }
    }
    endRemoveColumns();
    return true;
}

void QTabModel::setRowCount(int rows)
{
    rows = qMax(0, rows);
    if (rows > int(m_rows.size()))
        insertRows(int(m_rows.size()), rows - int(m_rows.size()));
    else if (rows < int(m_rows.size()))
        removeRows(rows, int(m_rows.size()) - rows);
}

QVariant *QTabModel::refillRow(int row, int columns)
{
    if (row < 0 || row >= int(m_rows.size()))
        return nullptr;
    Row &r = m_rows[size_t(row)];
    r.values.resize(qBound(0, columns, m_columns));
    r.extras.reset();
    return r.values.data();
}

void QTabModel::clear()
{
    beginResetModel();
    m_rows.clear();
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
    if (column < 0 || column >= m_columns || m_rows.size() < 2)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> perm(m_rows.size());
    std::iota(perm.begin(), perm.end(), 0);
    auto value = [&](int r) {
        const Row &row = m_rows[size_t(r)];
        return column < row.values.size() ? row.values.at(column) : QVariant();
    };
    std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
        return order == Qt::AscendingOrder ? lessShown(value(a), value(b)) : lessShown(value(b), value(a));
    });
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    std::vector<int> newRow(m_rows.size());
    for (size_t i = 0; i < perm.size(); ++i) {
        sorted.push_back(std::move(m_rows[size_t(perm[i])]));
        newRow[size_t(perm[i])] = int(i);
    }
    m_rows.swap(sorted);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &i : from)
        to << index(newRow[size_t(i.row())], i.column());
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
