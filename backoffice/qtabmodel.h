#pragma once
// The rows of a tab's list: one vector of values per row, and the few other
// roles (a row's colour, a hidden key) beside it only where they are set. A
// list of 100,000 rows costs its values, not one item object per cell. Keeps
// the calls the tabs made on QStandardItemModel (setRowCount, clear, sorting
// by the shown text).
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
    struct Row {
        QVector<QVariant> values; // the shown (and edited) value of each column; may be shorter
        std::unique_ptr<std::vector<Extra>> extras;
    };

    std::vector<Row> m_rows;
    int m_columns = 0;
    QVector<QVariant> m_headers;
};
