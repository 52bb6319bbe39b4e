#pragma once
// The rows of a tab's list. A cell is a 4-byte reference: to the text of a
// full load, kept packed in large blocks (a text repeated in a column, such
// as a group or a yes/no, once), or to a value of its own for what was
// edited or is no text. The few other roles (a row's colour, a hidden key)
// sit beside it only where they are set. A list of 100,000 rows thus costs
// little more than its characters: no item, value or string allocated per
// cell, and little fresh memory for the first opening to touch. Keeps the
// calls the tabs made on QStandardItemModel (setRowCount, clear, sorting by
// the shown text).
#include <QAbstractTableModel>
#include <QHash>
#include <QString>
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
    // dropped), to be written in place of the old ones; every other role
    // dropped. The values written count from the model's next call on.
    // Null when there is no such row. Announces nothing.
    QVariant *refillRow(int row, int columns);
    // No rows, columns or headers left.
    void clear();

    // A full load, announced by nobody: startLoad(), then for each row from
    // 0 on loadRow() and a loadValue() for each of its first `columns`
    // columns, then finishLoad(). A row loaded loses its other columns'
    // values and its other roles; a row not loaded keeps what it showed.
    void startLoad();
    void loadRow(int row, int columns);
    void loadValue(int row, int column, const QVariant &value);
    void finishLoad();

private:
    using Ref = quint32;
    struct Extra {
        int column;
        int role;
        QVariant value;
    };
    using Extras = std::unique_ptr<std::vector<Extra>>;
    // One generation of a load's texts: blocks that never move, so a
    // reference stays good as the load grows.
    struct Texts {
        std::vector<std::unique_ptr<char[]>> blocks;
        quint32 used = 0; // bytes taken, over all blocks
    };

    Ref &ref(int row, int column) { return m_refs[size_t(column)][size_t(row)]; }
    Ref ref(int row, int column) const { return m_refs[size_t(column)][size_t(row)]; }
    QVariant value(Ref r) const;
    // A text of the load in the current generation, or 0 when it does not fit.
    Ref packText(const QString &text);
    // Where a packed text's UTF-8 lies; null for a null text.
    const char *textAt(Ref r, int *length) const;
    Ref ownValue(const QVariant &value);
    // The cell's reference replaced; a value of its own is freed.
    void put(Ref &cell, Ref r);
    // refillRow's values written into their row.
    void commitRefill() const;
    bool lessShown(Ref a, Ref b) const;

    std::vector<std::vector<Ref>> m_refs; // one vector a column, one reference a row
    std::vector<Extras> m_extras;         // one entry a row
    int m_columns = 0;
    QVector<QVariant> m_headers;
    std::vector<QVariant> m_own; // values of their own; free slots are listed
    std::vector<quint32> m_freeOwn;
    Texts m_texts[2];
    int m_generation = 0;
    // Texts of the load that repeat in a column: packed once.
    std::vector<QHash<QString, Ref>> m_shared;
    // refillRow's row (-1: none) and the values written for it.
    mutable int m_refillRow = -1;
    mutable std::vector<QVariant> m_refill;
};
