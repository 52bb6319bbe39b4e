// The back office's half of the end-to-end test, in a process of its own
// (the two programs share class names and never link into one binary): the
// administrator adds a goods item with its price and barcode in the goods
// card of the goods list. Every start first makes the database the office's
// own (schema and seed rows, as the first start of the back office does).
//   e2e-office DATABASE [NAME SHORT_NAME PRICE BARCODE]   (database on test server 0)
// Prints the new goods item's id; exit code 1 with the reason on stderr.
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <cstdio>

#include "msgsink.h"
#include "qloadeduser.h"
#include "tab_table/qtablebase.h"
#include "testsupport.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 2 && a.size() != 6)
        return 2;
    const QString name = a.value(2), shortName = a.value(3), price = a.value(4), barcode = a.value(5);
    QString id;
    MsgWidget sink;
    {
        QSqlDatabase db = zuvtest::openConnection(zuvtest::server(0), a[1], "office");
        if (!db.isOpen()) {
            std::fprintf(stderr, "no connection: %s\n", qPrintable(db.lastError().text()));
            return 1;
        }
        {
            QTableBase schema(nullptr, &db, nullptr, nullptr, &sink);
            schema.CreateTables();
        }
        if (name.isEmpty()) {
            const QStringList critical = sink.texts(QMessEvent::MSG_CRITICAL);
            std::fprintf(stderr, "%s", qPrintable(critical.join('\n')));
            return critical.isEmpty() ? 0 : 1;
        }
        QMainWindow window;
        auto *tabs = new QTabWidget;
        window.setCentralWidget(tabs);
        window.show();
        QLoadedUser admin(nullptr, nullptr);
        admin.loadpermis(&db, "admin", "");
        QTableBase catalogue(tabs, &db, nullptr, &admin, &sink);
        catalogue.Goods();
        bool filled = false;
        zuvtest::onNextModal([&](QWidget *d) {
            auto *nameEdit = d->findChild<QLineEdit *>("le_name");
            auto *shortEdit = d->findChild<QLineEdit *>("le_shortname");
            auto *priceEdit = d->findChild<QLineEdit *>("le_price");
            auto *addCode = d->findChild<QPushButton *>("pb_add_shc");
            auto *codes = d->findChild<QTableWidget *>("tw_shtrihcode");
            auto *ok = d->findChild<QPushButton *>("bt_ok");
            if (nameEdit && shortEdit && priceEdit && addCode && codes && ok) {
                nameEdit->setText(name);
                shortEdit->setText(shortName);
                priceEdit->setText(price);
                addCode->click();
                if (auto *code = qobject_cast<QLineEdit *>(codes->cellWidget(0, 0))) {
                    code->setText(barcode);
                    filled = true;
                    ok->click();
                }
            }
            if (d->isVisible())
                d->close();
        });
        catalogue.AddRecord();
        tabs->clear();
        QSqlQuery q(db);
        q.prepare("SELECT id FROM goods WHERE name=?");
        q.addBindValue(name);
        if (q.exec() && q.next())
            id = q.value(0).toString();
        if (!filled)
            std::fprintf(stderr, "the goods card did not show its fields\n");
    }
    QSqlDatabase::removeDatabase("office");
    const QStringList critical = sink.texts(QMessEvent::MSG_CRITICAL);
    if (id.isEmpty() || !critical.isEmpty()) {
        std::fprintf(stderr, "no goods item written: %s\n", qPrintable(critical.join('\n')));
        return 1;
    }
    std::printf("%s\n", qPrintable(id));
    return 0;
}
