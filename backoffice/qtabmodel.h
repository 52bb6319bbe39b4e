#pragma once
// The rows of a tab's list: the shown values of all rows in one array, row
// after row, and the few other roles (a row's colour, a hidden key) beside
// it only where they are set. A list of 100,000 rows costs its values, not
// an item object per cell or an allocation per row. Keeps the calls the tabs
// made on QStandardItemModel (setRowCount, clear, sorting by the shown text).
#include <QAbstractTableModel>
#include <QVariant>
#include <QVector>
#include <memory>
#include <vector>

class QTabModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit QTabModel(QObject *parent = nullptr);
    ~QTabModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool insertRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    bool insertColumns(int column, int count, const QModelIndex &parent = QModelIndex()) override;
    bool removeColumns(int column, int count, const QModelIndex &parent = QModelIndex()) override;
    // By the shown value: numbers as numbers, anything else as text.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Empty rows added, or rows dropped, at the end.
    void setRowCount(int rows);
    // A full load of row: its first `columns` shown values (the rest
    // dropped), to be written in place of the old ones, whose storage is
    // reused; every other role dropped. Null when there is no such row.
    // Announces nothing: the caller announces the rows it filled.
    QVariant *refillRow(int row, int columns);
    // No rows, columns or headers left.
    void clear();

private:
    struct Extra {
        int column;
        int role;
        QVariant value;
    };
    using Extras = std::unique_ptr<std::vector<Extra>>;

    QVariant *cells(int row) { return m_cells.data() + size_t(row) * size_t(m_columns); }
    const QVariant &cell(int row, int column) const { return m_cells[size_t(row) * size_t(m_columns) + size_t(column)]; }
    // The cells again with `columns` columns, each row keeping those of its
    // values that still have a column.
    void restride(int columns, int insertedAt, int inserted);

    std::vector<QVariant> m_cells;  // the shown (and edited) value of each cell, m_columns a row
    std::vector<Extras> m_extras;   // one entry a row
    int m_columns = 0;
    QVector<QVariant> m_headers;
};
