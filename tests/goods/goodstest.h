#pragma once
// Shared by the goods tests: the global schema with its fixed rows on a
// test database, a receiver that records the message events, a logged-in
// user with a chosen level on goods, and access to the goods card's widgets.
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "globaldb.h"
#include "msgsink.h"
#include "qloadeduser.h"
#include "qmessevent.h"
#include "tab_table/qtablebase.h"
#include "tab_table/qtabgoods.h"
#include "testsupport.h"

namespace goodstest {

// A test database with the global schema and its fixed rows, and a user
// with full rights on goods.
struct GoodsDb : zuvtest::GlobalDb {
    GoodsDb() { user.permis[PERM_TAB_GOODS] = PL_FULL; }
};

inline void focusOut(QWidget *w)
{
    QFocusEvent ev(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &ev);
}

// Typed access to the card's widgets by their form names.
struct CardView {
    QAddEdtGoods *dlg;

    QLineEdit *le(const char *name) const { return dlg->findChild<QLineEdit *>(name); }
    QComboBox *cb(const char *name) const { return dlg->findChild<QComboBox *>(name); }
    QTableWidget *barcodes() const { return dlg->findChild<QTableWidget *>("tw_shtrihcode"); }
    QTableWidget *prices() const { return dlg->findChild<QTableWidget *>("tw_prices"); }
    QLineEdit *barcode(int row) const { return qobject_cast<QLineEdit *>(barcodes()->cellWidget(row, 0)); }
    QStringList barcodeTexts() const
    {
        QStringList out;
        for (int r = 0; r < barcodes()->rowCount(); ++r)
            out << barcode(r)->text();
        return out;
    }
    QLineEdit *priceEdit(int row) const { return qobject_cast<QLineEdit *>(prices()->cellWidget(row, 0)); }
    QSpinBox *dayBox(int row) const { return qobject_cast<QSpinBox *>(prices()->cellWidget(row, 1)); }
    QComboBox *groupBox(int row) const { return qobject_cast<QComboBox *>(prices()->cellWidget(row, 2)); }
    QComboBox *shopBox(int row) const { return qobject_cast<QComboBox *>(prices()->cellWidget(row, 3)); }

    void addBarcode(const QString &code) const
    {
        dlg->addshc();
        barcode(0)->setText(code);
    }
    void addPrice(const QString &text, int day) const
    {
        dlg->addprice();
        priceEdit(0)->setText(text);
        dayBox(0)->setValue(day);
    }
    void choose(const char *box, const QString &text) const
    {
        QComboBox *c = cb(box);
        c->setCurrentIndex(c->findText(text));
    }
    // Runs the save button; true when the card was saved (result 1).
    bool save() const
    {
        dlg->setResult(0);
        dlg->btok();
        return dlg->result() == 1;
    }
};

// A card over db for id (empty: a new item), owned by the caller.
struct Card : CardView {
    QString id;
    QString query;
    std::unique_ptr<QAddEdtGoods> owned;

    Card(GoodsDb &g, const QString &goodsId = QString(), QLoadedUser *user = nullptr)
        : CardView{nullptr}, id(goodsId)
    {
        owned.reset(new QAddEdtGoods(nullptr, &g.db, &id, query, &g.sink, nullptr,
                                     user ? user : &g.user));
        dlg = owned.get();
    }
};

} // namespace goodstest
