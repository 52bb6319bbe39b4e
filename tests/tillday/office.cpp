// The back office's side of the end-to-end test, in a process of its own
// (the two programs have classes of one name and never share a binary):
//   tillday-office schema          creates the global schema and fixed rows
//   tillday-office goods NAME PRICE BARCODE   saves a goods item through the
//                                  goods card and prints its id
// The database: ZUV_TD_HOST, ZUV_TD_PORT, ZUV_TD_USER, ZUV_TD_PASSWORD, ZUV_TD_DB.
#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QTableWidget>
#include <cstdio>

#include "msgsink.h"
#include "qloadeduser.h"
#include "tab_table/qtablebase.h"
#include "tab_table/qtabgoods.h"
#include "testsupport.h"

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    QString error;
    QSqlDatabase db = zuvtest::openGivenDatabase("ZUV_TD", "office", &error);
    if (!db.isOpen()) {
        fprintf(stderr, "cannot connect: %s\n", qPrintable(error));
        return 1;
    }
    MsgWidget sink;
    auto failed = [&sink] {
        const QStringList critical = sink.texts(QMessEvent::MSG_CRITICAL);
        if (!critical.isEmpty())
            fprintf(stderr, "%s\n", qPrintable(critical.join('\n')));
        return !critical.isEmpty();
    };
    if (a.value(1) == "schema") {
        QTableBase schema(nullptr, &db, nullptr, nullptr, &sink);
        schema.createSchema();
        return failed() ? 1 : 0;
    }
    if (a.value(1) != "goods" || a.size() != 5)
        return 2;
    QLoadedUser user(nullptr, nullptr);
    user.permis[PERM_TAB_GOODS] = PL_FULL;
    QString id, query;
    QAddEdtGoods card(nullptr, &db, &id, query, &sink, nullptr, &user);
    auto type = [&card](const char *name, const QString &text) {
        QLineEdit *le = card.findChild<QLineEdit *>(name);
        le->setText(text);
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(le, &out);
    };
    type("le_name", a.at(2));
    type("le_price", a.at(3));
    card.addshc();
    auto *codes = card.findChild<QTableWidget *>("tw_shtrihcode");
    qobject_cast<QLineEdit *>(codes->cellWidget(0, 0))->setText(a.at(4));
    card.setResult(0);
    card.btok();
    if (card.result() != 1 || failed())
        return 1;
    printf("%s\n", qPrintable(id));
    return 0;
}
