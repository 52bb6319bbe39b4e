// Price-list import against the test server: counts, messages and database
// effects per file shape, the dialog path, a 20,000-line list against
// 100,000 goods, and a bounded random-mutation run of the CSV reader.
#include <QByteArray>
#include <QChar>
#include <QFile>
#include <QIODevice>
#include <QLatin1Char>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCodec>
#include <QVector>
#include <atomic>
#include <thread>
#include <vector>

#include "modal.h"
#include "qtab.h"
#include "seededbase.h"
#include "tab_table/pricecsv.h"

namespace {

// Seeded schema with three goods: Молоко (1, 25.00), Хліб (2, 18.00, two
// barcodes, one of them EAN-8), Сіль (3, 9.00).
struct Fixture : SeededBase {
    Fixture() { reset(); }
    // Only the catalogue's goods and barcodes change; the rows take their
    // ids from 1 again.
    bool reset()
    {
        sink.clear();
        return exec("SET FOREIGN_KEY_CHECKS=0;\nTRUNCATE dk_shc;\nTRUNCATE goods;\nSET FOREIGN_KEY_CHECKS=1;\n"
                    "INSERT INTO goods(id,name,price,type,group_g,tax,block) VALUES"
                    "(1,'Молоко',2500,1,1,5,0),(2,'Хліб',1800,1,1,5,0),(3,'Сіль',900,1,1,5,0);\n"
                    "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES"
                    "(1,'4820000000017'),(2,'4820000000024'),(2,'48200011'),(3,'4820000000031')");
    }
};

// Every byte of a literal, NULs included.
template <int N>
QByteArray raw(const char (&text)[N])
{
    return QByteArray(text, N - 1);
}

// The five counts, then the refused names when there are any.
QString counts(const PriceCsv::Counts &c)
{
    return QString("%1,%2,%3,%4,%5").arg(c.updated).arg(c.added).arg(c.badBarcodes).arg(c.badColumns).arg(c.zeroPrices)
           + (c.badNames ? QString(" names %1").arg(c.badNames) : QString());
}

} // namespace

class TestPriceImport : public QObject
{
    Q_OBJECT
    std::unique_ptr<Fixture> shared;

    // One database for all rows: a new schema per row cost most of the run.
    Fixture &fixture()
    {
        if (!shared)
            shared.reset(new Fixture);
        return *shared;
    }

private slots:
    void cleanupTestCase() { shared.reset(); }
    void import_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("cp1251");
        QTest::addColumn<QString>("counts"); // updated, new, bad barcodes, bad columns, zero prices
        QTest::addColumn<QStringList>("checks"); // "SQL => rows joined by |"
        QTest::addColumn<QStringList>("warnings");
        const QString prices = "SELECT price FROM goods ORDER BY id => ";
        // New goods in file order (their ids ascend from the end of the file).
        const QString newName0 = "SELECT name FROM goods WHERE id>3 ORDER BY id DESC => ";
        const QString goodsCount = "SELECT COUNT(*) FROM goods => ";

        QTest::newRow("empty file") << QByteArray() << false << "0,0,0,0,0" << QStringList{prices + "2500|1800|900"}
                                    << QStringList();
        QTest::newRow("only a line feed") << QByteArray("\n") << false << "0,0,0,0,0"
                                          << QStringList{prices + "2500|1800|900"} << QStringList();
        QTest::newRow("new price, unlisted goods untouched")
            << QByteArray("Молоко;4820000000017;26,40\n") << false << "1,0,0,0,0"
            << QStringList{prices + "2640|1800|900"} << QStringList();
        QTest::newRow("same price: nothing counted")
            << QByteArray("Молоко;4820000000017;25.00\nХліб;48200011;18\n") << false << "0,0,0,0,0"
            << QStringList{prices + "2500|1800|900"} << QStringList();
        QTest::newRow("wrong check digit corrected")
            << QByteArray("Сіль;4820000000030;9.50\n") << false << "1,0,0,0,0" << QStringList{prices + "2500|1800|950"}
            << QStringList{"Помилка контрольної суми в штрихкоді Сіль 4820000000030 (рядок 1)"};
        QTest::newRow("zero and non-numeric prices")
            << QByteArray("Молоко;4820000000017;0\nХліб;4820000000024;0,00\nСіль;4820000000031;abc\n") << false
            << "0,0,0,0,3" << QStringList{prices + "2500|1800|900"}
            << QStringList{"Невірна ціна Сіль abc (рядок 3)"};
        QTest::newRow("negative price refused")
            << QByteArray("Молоко;4820000000017;-5\n") << false << "0,0,0,0,1"
            << QStringList{prices + "2500|1800|900"} << QStringList{"Невірна ціна Молоко -5 (рядок 1)"};
        QTest::newRow("header line and empty line")
            << QByteArray("Назва;Штрихкод;Ціна\n\nХліб;4820000000024;19.99\n") << false << "1,0,1,1,0"
            << QStringList{prices + "2500|1999|900"}
            << QStringList{"Невірна кількість колонок (рядок 2)", "Штрихкод <> 13 та <> 8 Назва Штрихкод (рядок 1)"};
        QTest::newRow("letters in a barcode")
            << QByteArray("Сіль;48200000000AB;1\nСіль;4820000O;1\n") << false << "0,0,2,0,0"
            << QStringList{prices + "2500|1800|900"}
            << QStringList{"Штрихкод має містити лише цифри Сіль 4820000O (рядок 2)",
                           "Штрихкод має містити лише цифри Сіль 48200000000AB (рядок 1)"};
        QTest::newRow("last line without line feed is imported")
            << QByteArray("Молоко;4820000000017;27\nСіль;4820000000031;10") << false << "2,0,0,0,0"
            << QStringList{prices + "2700|1800|1000"} << QStringList();
        // Counted as stored: each goods item once, a repeated barcode named,
        // and an item given two prices named.
        QTest::newRow("two barcodes of one goods item at two prices: nearest the end wins, named")
            << QByteArray("Хліб;4820000000024;20\nХліб;48200011;21\n") << false << "1,0,0,0,0"
            << QStringList{prices + "2500|2100|900"}
            << QStringList{"Товар №2 має у списку дві ціни: рядок 1 (штрихкод 4820000000024) пропущено, діє рядок 2 "
                           "(штрихкод 48200011)"};
        QTest::newRow("two barcodes of one goods item at one price")
            << QByteArray("Хліб;48200011;21\nМолоко;4820000000017;26\nХліб;4820000000024;21,00\n") << false
            << "2,0,0,0,0" << QStringList{prices + "2600|2100|900"} << QStringList();
        QTest::newRow("known barcode twice, the last at the stored price: nothing changed")
            << QByteArray("Молоко;4820000000017;26\nСіль;4820000000031;9,10\nМолоко;4820000000017;25,00\n") << false
            << "1,0,0,0,0" << QStringList{prices + "2500|1800|910"}
            << QStringList{"Штрихкод 4820000000017 повторюється: рядок 1 пропущено, діє рядок 3"};
        QTest::newRow("known barcode twice, the last one changes it")
            << QByteArray("Молоко;4820000000017;25\nМолоко;4820000000017;27\n") << false << "1,0,0,0,0"
            << QStringList{prices + "2700|1800|900"}
            << QStringList{"Штрихкод 4820000000017 повторюється: рядок 1 пропущено, діє рядок 2"};
        QTest::newRow("new barcode twice: one goods item")
            << QByteArray("Новий А;4820000000048;10\nНовий Б;4820000000048;12\n") << false << "0,1,0,0,0"
            << QStringList{goodsCount + "4", "SELECT CONCAT(name,'/',price) FROM goods WHERE id=4 => Новий Б/1200"}
            << QStringList{"Штрихкод 4820000000048 повторюється: рядок 1 пропущено, діє рядок 2",
                           "Товарів не знайдено: 1\nНовий Б 4820000000048 (рядок 2)"};
        QTest::newRow("new goods: leading zero, trimmed name, extra fields")
            << QByteArray("   Сир твердий;0480000000017;120,5;зайве;ще\n\"\"\"  Нива\"\"\";4820000000093;7\n") << false
            << "0,2,0,0,0"
            << QStringList{goodsCount + "5",
                           "SELECT CONCAT(g.name,'/',g.price,'/',g.type,g.group_g,g.tax,g.block) FROM goods g JOIN dk_shc d "
                           "ON d.id_goods=g.id WHERE d.shtrihcod IN ('0480000000017','4820000000093') ORDER BY g.id => "
                           "\"Нива\"/700/1150|Сир твердий/12050/1150"}
            << QStringList{"Товарів не знайдено: 2\nСир твердий 0480000000017 (рядок 1)\n\"Нива\" 4820000000093 (рядок 2)"};
        // A new barcode twice: the line nearest the end makes the item, the
        // other is named, the unrelated new item is stored too.
        QTest::newRow("same new barcode twice: the last line wins")
            << QByteArray("Дубль А;4820000000048;10\nІнший;4820000000055;11\nДубль Б;4820000000048;12\n"
                          "Дубль В;4820000000047;13\n")
            << false << "0,2,0,0,0"
            << QStringList{goodsCount + "5",
                           "SELECT CONCAT(g.name,'/',g.price,'/',d.shtrihcod) FROM goods g JOIN dk_shc d ON "
                           "d.id_goods=g.id WHERE g.id>3 ORDER BY g.id => Дубль В/1300/4820000000048|Інший/1100/4820000000055"}
            << QStringList{"Помилка контрольної суми в штрихкоді Дубль В 4820000000047 (рядок 4)",
                           "Штрихкод 4820000000048 повторюється: рядок 3 пропущено, діє рядок 4",
                           "Штрихкод 4820000000048 повторюється: рядок 1 пропущено, діє рядок 4",
                           "Товарів не знайдено: 2\nІнший 4820000000055 (рядок 2)\nДубль В 4820000000048 (рядок 4)"};
        QTest::newRow("quoted fields, CRLF, byte order mark")
            << QByteArray("\xEF\xBB\xBF\"Сік \"\"Сад\"\"; 1л\";\"4820000000048\";\"25,50\"\r\n"
                          "Сіль;4820000000031; 9.10 \r\n")
            << false << "1,1,0,0,0"
            << QStringList{prices + "2500|1800|910|2550",
                           "SELECT name FROM goods WHERE id=4 => Сік \"Сад\"; 1л"}
            << QStringList{"Товарів не знайдено: 1\nСік \"Сад\"; 1л 4820000000048 (рядок 1)"};
        const QByteArray cp = QTextCodec::codecForName("Windows-1251")->fromUnicode("Цукор;4820000000048;30\n");
        QTest::newRow("Windows-1251 names") << cp << true << "0,1,0,0,0"
                                            << QStringList{"SELECT name FROM goods WHERE id=4 => Цукор"}
                                            << QStringList{"Товарів не знайдено: 1\nЦукор 4820000000048 (рядок 1)"};
        QTest::newRow("Windows-1251 Т° that UTF-8 reads as Ұ")
            << QTextCodec::codecForName("Windows-1251")->fromUnicode("Т°;4821500000255;15,00\n") << true << "0,1,0,0,0"
            << QStringList{"SELECT CONCAT(name,'/',price) FROM goods WHERE id=4 => Т°/1500"}
            << QStringList{"Товарів не знайдено: 1\nТ° 4821500000255 (рядок 1)"};
        QTest::newRow("ASCII file through Windows-1251")
            << QByteArray("Salt;4820000000048;3\n") << true << "0,1,0,0,0"
            << QStringList{"SELECT name FROM goods WHERE id=4 => Salt"} << QStringList{"Товарів не знайдено: 1\nSalt 4820000000048 (рядок 1)"};
        // A UTF-8 byte order mark before ASCII reads the same under either
        // choice.
        for (const bool choice : {true, false})
            QTest::newRow(choice ? "byte order mark and ASCII through Windows-1251"
                                 : "byte order mark and ASCII through UTF-8")
                << QByteArray("\xEF\xBB\xBFSalt;4820000000048;3\n") << choice << "0,1,0,0,0"
                << QStringList{"SELECT name FROM goods WHERE id=4 => Salt"}
                << QStringList{"Товарів не знайдено: 1\nSalt 4820000000048 (рядок 1)"};
        // Windows-1251 signs price lists use, some of them pairing into
        // UTF-8 ("К›", "Д”"): taken unasked.
        const QStringList signs{"Бренді 40°", "Сир «Гауда» №1 – 45%, ±5 г", "Вино „Кагор“ — 0,75 л, € • §2 ©",
                                "Пам’ятка ‚Б‘ ‹К› “Д” м'ята"};
        // Upper case whose "І" after a consonant pairs into UTF-8 ("ЛІ",
        // "СІ", "РІ" reads "в"): still Windows-1251 by far.
        const QStringList upper{"ХЛІБ БІЛИЙ", "СІЛЬ ЙОДОВАНА", "ГОРІХИ ВОЛОСЬКІ «ЛІСОВІ»"};
        // A file of nothing but upper case that pairs whole into UTF-8
        // ("Ĳ-²-Ĳ", "ѯ"): the Ukrainian it is, unasked.
        const QStringList paired{"ДІ-ВІ-ДІ", "КІ-КІ", "ВІ", "СЇ", "Ж№", "ВІ ЦІ", "М’ЯСО"};
        QTest::newRow("Windows-1251 upper case pairing whole into UTF-8")
            << QTextCodec::codecForName("Windows-1251")
                   ->fromUnicode(paired[0] + ";4820000000048;20\n" + paired[1] + ";4820000000055;9\n" + paired[2]
                                 + ";4820000000062;150\n" + paired[3] + ";4820000000079;1\n" + paired[4]
                                 + ";4820000000086;2\n" + paired[5] + ";4820000000093;3\n" + paired[6]
                                 + ";4820000000109;4\n")
            << true << "0,7,0,0,0" << QStringList{newName0 + paired.join('|')}
            << QStringList{"Товарів не знайдено: 7\n" + paired[0] + " 4820000000048 (рядок 1)\n" + paired[1]
                           + " 4820000000055 (рядок 2)\n" + paired[2] + " 4820000000062 (рядок 3)\n" + paired[3]
                           + " 4820000000079 (рядок 4)\n" + paired[4] + " 4820000000086 (рядок 5)\n" + paired[5]
                           + " 4820000000093 (рядок 6)\n" + paired[6] + " 4820000000109 (рядок 7)"};
        QTest::newRow("Windows-1251 upper case")
            << QTextCodec::codecForName("Windows-1251")
                   ->fromUnicode(upper[0] + ";4820000000048;20\n" + upper[1] + ";4820000000055;9\n" + upper[2]
                                 + ";4820000000062;150\n")
            << true << "0,3,0,0,0" << QStringList{newName0 + upper.join('|')}
            << QStringList{"Товарів не знайдено: 3\n" + upper[0] + " 4820000000048 (рядок 1)\n" + upper[1]
                           + " 4820000000055 (рядок 2)\n" + upper[2] + " 4820000000062 (рядок 3)"};
        QTest::newRow("Windows-1251 signs of a price list")
            << QTextCodec::codecForName("Windows-1251")
                   ->fromUnicode(signs[0] + ";4820000000048;250\n" + signs[1] + ";4820000000055;120\n" + signs[2]
                                 + ";4820000000062;300\n" + signs[3] + ";4820000000079;10\n")
            << true << "0,4,0,0,0" << QStringList{newName0 + signs.join('|')}
            << QStringList{"Товарів не знайдено: 4\n" + signs[0] + " 4820000000048 (рядок 1)\n" + signs[1]
                           + " 4820000000055 (рядок 2)\n" + signs[2] + " 4820000000062 (рядок 3)\n" + signs[3]
                           + " 4820000000079 (рядок 4)"};

        // Whatever their characters, UTF-8 names are stored as they are.
        QTest::newRow("apostrophe U+02BC, arrow, emoji as UTF-8")
            << QByteArray("Мʼясо;4820000000048;200,00\nСік → 1 л;4820000000055;30\nТорт 🎂;4820000000062;450\n"
                          "Молоко;4820000000017;26\n")
            << false << "1,3,0,0,0"
            << QStringList{newName0 + "Мʼясо|Сік → 1 л|Торт 🎂", prices + "2600|1800|900|45000|3000|20000"}
            << QStringList{"Товарів не знайдено: 3\nМʼясо 4820000000048 (рядок 1)\nСік → 1 л 4820000000055 (рядок 2)\n"
                           "Торт 🎂 4820000000062 (рядок 3)"};

        // Quotes: a field is quoted only when its closing quote ends it.
        const QString newName = "SELECT name FROM goods WHERE id>3 ORDER BY id => ";
        QTest::newRow("leading quotes that close early are data")
            << QByteArray("\"Сонечко\" цукерки;4820000000048;10\n\"  Milk\" 2.5%;4820000000055;20\n") << false
            << "0,2,0,0,0" << QStringList{newName + "\"Milk\" 2.5%|\"Сонечко\" цукерки"}
            << QStringList{"Товарів не знайдено: 2\n\"Сонечко\" цукерки 4820000000048 (рядок 1)\n"
                           "\"Milk\" 2.5% 4820000000055 (рядок 2)"};
        QTest::newRow("quoted separator and doubled quotes")
            << QByteArray("\"Ковбаса; варена\";4820000000048;10\n\"Сир \"\"Гауда\"\"\";4820000000055;20\n") << false
            << "0,2,0,0,0" << QStringList{newName + "Сир \"Гауда\"|Ковбаса; варена"}
            << QStringList{"Товарів не знайдено: 2\nКовбаса; варена 4820000000048 (рядок 1)\n"
                           "Сир \"Гауда\" 4820000000055 (рядок 2)"};
        QTest::newRow("line breaks inside a quoted name, lines counted on")
            << QByteArray("\"Торт\nМедовик\r\n1 кг\";4820000000048;10\r\nbad\r\n") << false << "0,1,0,1,0"
            << QStringList{newName + "Торт Медовик 1 кг"}
            << QStringList{"Невірна кількість колонок (рядок 4)", "Товарів не знайдено: 1\nТорт Медовик 1 кг 4820000000048 (рядок 1)"};
        QTest::newRow("unclosed quote keeps its line")
            << QByteArray("\"Сир;4820000000048;10\nСіль;4820000000031;9.75\n") << false << "1,1,0,0,0"
            << QStringList{newName + "\"Сир", prices + "2500|1800|975|1000"}
            << QStringList{"Товарів не знайдено: 1\n\"Сир 4820000000048 (рядок 1)"};

        // No byte changes a stored value unseen: a control byte refuses its line.
        QTest::newRow("NUL and tab in prices refused with their lines")
            << raw("Хліб білий;4820000000024;3\0" "150,00\nМолоко;4820000000017;12,\0" "99\n"
                          "Сіль;4820000000031;\t9,90\n")
            << false << "0,0,0,0,3" << QStringList{prices + "2500|1800|900"}
            << QStringList{"Керівний символ 0x09 у ціні, рядок пропущено: Сіль \uFFFD9,90 (рядок 3)",
                           "Керівний символ 0x00 у ціні, рядок пропущено: Молоко 12,\uFFFD99 (рядок 2)",
                           "Керівний символ 0x00 у ціні, рядок пропущено: Хліб білий 3\uFFFD150,00 (рядок 1)"};
        QTest::newRow("NUL in a barcode refused")
            << raw("Сіль;482000000\0" "0031;9.50\nСіль;4820000000031\x1F;9.60\n") << false << "0,0,2,0,0"
            << QStringList{prices + "2500|1800|900"}
            << QStringList{"Керівний символ 0x1F у штрихкоді, рядок пропущено: Сіль 4820000000031\uFFFD (рядок 2)",
                           "Керівний символ 0x00 у штрихкоді, рядок пропущено: Сіль 482000000\uFFFD0031 (рядок 1)"};
        QTest::newRow("NUL in a name refused, counted apart")
            << raw("Назва\0хвіст;4820000000048;10\nСир;4820000000055;20\nСіль\x7F;4820000000031;9.50\n")
            << false << "0,1,0,0,0 names 2" << QStringList{newName + "Сир", prices + "2500|1800|900|2000"}
            << QStringList{"Керівний символ 0x7F у назві, рядок пропущено: Сіль\uFFFD (рядок 3)",
                           "Керівний символ 0x00 у назві, рядок пропущено: Назва\uFFFDхвіст (рядок 1)",
                           "Товарів не знайдено: 1\nСир 4820000000055 (рядок 2)"};

        // Line ends of every kind: CR (older Mac CSV), LF, CR LF and mixtures.
        QTest::newRow("CR only")
            << QByteArray("Молоко;4820000000017;27\rСіль;4820000000031;10\rbad\r") << false << "2,0,0,1,0"
            << QStringList{prices + "2700|1800|1000"} << QStringList{"Невірна кількість колонок (рядок 3)"};
        QTest::newRow("mixed line ends, also inside quotes")
            << QByteArray("Молоко;4820000000017;27\r\nХліб;4820000000024;19\n\"Торт\rМедовик\";4820000000048;30\r"
                          "bad\n\rСіль;4820000000031;10")
            << false << "3,1,0,2,0"
            << QStringList{prices + "2700|1900|1000|3000", newName + "Торт Медовик"}
            << QStringList{"Невірна кількість колонок (рядок 6)", "Невірна кількість колонок (рядок 5)",
                           "Товарів не знайдено: 1\nТорт Медовик 4820000000048 (рядок 3)"};

        // Prices as spreadsheets save them; the column's range.
        QTest::newRow("thousands apart by blank and no-break space")
            << QByteArray("Молоко;4820000000017;1 299,00\nХліб;4820000000024;\"12\xC2\xA0" "345,5\"\n"
                          "Сіль;4820000000031;1 234 567.89\n")
            << false << "3,0,0,0,0" << QStringList{prices + "129900|1234550|123456789"} << QStringList();
        QTest::newRow("a third decimal of 5 rounds up")
            << QByteArray("Молоко;4820000000017;1.005\nХліб;4820000000024;1,0049\nСіль;4820000000031;0,004\n")
            << false << "2,0,0,0,1" << QStringList{prices + "101|100|900"} << QStringList();
        QTest::newRow("price beyond the column refused with its line")
            << QByteArray("Молоко;4820000000017;42949672,95\nСіль;4820000000031;42949672.96\n") << false
            << "1,0,0,0,1" << QStringList{prices + "4294967295|1800|900"}
            << QStringList{"Невірна ціна Сіль 42949672.96 (рядок 2)"};
        QTest::newRow("misplaced group marks")
            << QByteArray("Молоко;4820000000017;12 34\nХліб;4820000000024;1  299\nСіль;4820000000031;1 2345\n")
            << false << "0,0,0,0,3" << QStringList{prices + "2500|1800|900"}
            << QStringList{"Невірна ціна Сіль 1 2345 (рядок 3)", "Невірна ціна Хліб 1  299 (рядок 2)",
                           "Невірна ціна Молоко 12 34 (рядок 1)"};

        // One name too long for goods.name costs nothing but its tail.
        const QByteArray longName = QString(250, QChar(0x0416)).toUtf8();
        QTest::newRow("overlong name cut, the other new goods stored")
            << QByteArray("Сир;4820000000048;10\n" + longName + ";4820000000055;20\nСіль;4820000000031;9.90\n")
            << false << "1,2,0,0,0"
            << QStringList{"SELECT CHAR_LENGTH(name) FROM goods WHERE id>3 ORDER BY id => 200|3",
                           prices + "2500|1800|990|2000|1000"}
            << QStringList{"Назву скорочено до 200 символів: " + QString(200, QChar(0x0416)) + " (рядок 2)",
                           "Товарів не знайдено: 2\nСир 4820000000048 (рядок 1)\n" + QString(200, QChar(0x0416))
                               + " 4820000000055 (рядок 2)"};
    }

    // A file in the other encoding is refused before anything is written.
    void wrongEncoding_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("cp1251");
        QTest::addColumn<QString>("message");
        const QByteArray utf8 = "Молоко;4820000000017;30\nЦукор;4820000000048;30\n";
        const QString toCp = "Файл не в кодуванні UTF-8 (рядок 2): мабуть, його збережено у Windows-1251. "
                             "Імпортуйте його як \"*.csv (cp1251) (;)\". Нічого не змінено.";
        const QString toUtf = "Файл збережено в кодуванні UTF-8, а не Windows-1251. Імпортуйте його як "
                              "\"*.csv (utf8) (;)\". Нічого не змінено.";
        QTest::newRow("Windows-1251 file as UTF-8")
            << QByteArray("Milk;4820000000017;30\n") + QTextCodec::codecForName("Windows-1251")->fromUnicode("Цукор;4820000000048;30\n")
            << false << toCp;
        QTest::newRow("UTF-8 file as Windows-1251") << utf8 << true << toUtf;
        QTest::newRow("UTF-8 with its byte order mark as Windows-1251")
            << QByteArray("\xEF\xBB\xBFMilk;4820000000017;30\nМолоко;4820000000017;30\n") << true << toUtf;
        // UTF-8 but for a stray byte: named, never sent to Windows-1251.
        QTest::newRow("UTF-8 with a stray byte as UTF-8")
            << QByteArray("Milk;4820000000017;30\nШпик \xb9" "5;4820000000048;15,00\n") << false
            << "Файл здебільшого в кодуванні UTF-8 (знаків UTF-8 поза ASCII: 4), але рядок 2 містить байт 0xB9, "
               "якого в UTF-8 бути не може (таких байтів у файлі: 1). Виправте цей рядок і імпортуйте файл знову. "
               "Нічого не змінено.";
        // Neither choice reads a byte order mark before Windows-1251 text.
        const QByteArray bomCp = QByteArray("\xEF\xBB\xBFMilk;4820000000017;30\r\n")
                                 + QTextCodec::codecForName("Windows-1251")->fromUnicode("Цукор;4820000000048;30\r\n");
        const QString mixed = "Файл починається з позначки UTF-8, але рядок 2 не в кодуванні UTF-8. "
                              "Збережіть файл заново в одному кодуванні. Нічого не змінено.";
        QTest::newRow("byte order mark, then Windows-1251, as Windows-1251") << bomCp << true << mixed;
        QTest::newRow("byte order mark, then Windows-1251, as UTF-8") << bomCp << false << mixed;
        // Valid UTF-8 beyond ASCII that does not read as Windows-1251 is
        // refused whatever its characters; one such line refuses the file.
        QTest::newRow("apostrophe U+02BC as Windows-1251")
            << QByteArray("Мʼясо;4820000000031;200,00\nМолоко пастеризоване;4820000000017;30\nКефір;4820000000048;20\n")
            << true << toUtf;
        QTest::newRow("apostrophe U+02BC in a Latin name as Windows-1251")
            << QByteArray("Rock ʼn roll;4820000000048;20\n") << true << toUtf;
        QTest::newRow("arrow as Windows-1251") << QByteArray("Сік → 1 л;4820000000048;30\nХліб;4820000000024;19\n")
                                               << true << toUtf;
        QTest::newRow("emoji as Windows-1251") << QByteArray("Cake 🎂;4820000000048;450\n") << true << toUtf;
        // UTF-16 as spreadsheets save it, with either byte order mark.
        const QString utf16 = "Файл збережено в кодуванні UTF-16. Збережіть його як CSV у кодуванні UTF-8 або "
                              "Windows-1251 та імпортуйте знову. Нічого не змінено.";
        const QString list16 = "Молоко;4820000000017;30\r\nЦукор;4820000000048;30\r\n";
        QByteArray le("\xFF\xFE"), be("\xFE\xFF");
        for (const QChar ch : list16) {
            le += char(ch.unicode() & 0xFF);
            le += char(ch.unicode() >> 8);
            be += char(ch.unicode() >> 8);
            be += char(ch.unicode() & 0xFF);
        }
        QTest::newRow("UTF-16 LE as UTF-8") << le << false << utf16;
        QTest::newRow("UTF-16 LE as Windows-1251") << le << true << utf16;
        QTest::newRow("UTF-16 BE as UTF-8") << be << false << utf16;
        QTest::newRow("UTF-16 BE as Windows-1251") << be << true << utf16;
        // Valid UTF-8 that reads only as Windows-1251 ("² ֲ" for "ВІ ЦІ").
        QTest::newRow("upper-case Windows-1251 as UTF-8")
            << QByteArray("Milk;4820000000017;30\n")
                   + QTextCodec::codecForName("Windows-1251")->fromUnicode("ВІ ЦІ;4820000000048;10\n")
            << false << toCp;
    }
    void wrongEncoding()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, cp1251);
        QFETCH(QString, message);
        Fixture &f = fixture();
        QVERIFY2(f.ready.isEmpty(), qPrintable(f.ready));
        QVERIFY2(f.reset(), qPrintable(f.tdb->error()));
        QTextCodec *codec = cp1251 ? QTextCodec::codecForName("Windows-1251") : nullptr;
        const PriceCsv::Counts c = PriceCsv::importData(f.db, &f.sink, file, codec, ';', '\n');
        QVERIFY(c.refused);
        QCOMPARE(::counts(c), QString("0,0,0,0,0"));
        QCOMPARE(f.sink.texts(QMessEvent::MSG_CRITICAL), QStringList{message});
        QCOMPARE(f.sink.texts(QMessEvent::MSG_WARNING), QStringList());
        QCOMPARE(f.column("SELECT CONCAT(COUNT(*),'/',SUM(price)) FROM goods").join(""), QString("3/5200"));
    }

    // A list longer than one statement carries: its barcodes and prices go
    // in two each (90,000 barcodes of 11 bytes in JSON, pairs of 12 to 15),
    // each line still matched to its own goods item, and only the
    // prices that change are sent. 90,000 goods with EAN-8 barcodes of
    // their ids; the list changes every price but the last one's. Then the
    // server refuses one price of the first statement: none changes, and
    // the failure is told once.
    void longList()
    {
        Fixture &f = fixture();
        QVERIFY2(f.ready.isEmpty(), qPrintable(f.ready));
        QVERIFY2(f.reset(), qPrintable(f.tdb->error()));
        const int n = 90000;
        QVERIFY2(f.exec("INSERT INTO goods(id,name,price,type,group_g,tax,block) SELECT seq, CONCAT('G',seq), seq,1,1,5,0 "
                        "FROM seq_1001_to_91000;\n"
                        "INSERT INTO dk_shc(id_goods,shtrihcod) SELECT seq, CONCAT(p, MOD(10 - MOD(3*(SUBSTR(p,1,1)+"
                        "SUBSTR(p,3,1)+SUBSTR(p,5,1)+SUBSTR(p,7,1))+SUBSTR(p,2,1)+SUBSTR(p,4,1)+SUBSTR(p,6,1), 10), 10)) "
                        "FROM (SELECT seq, LPAD(seq,7,'0') AS p FROM seq_1001_to_91000) s"),
                 qPrintable(f.tdb->error()));
        auto list = [n](int times) {
            QByteArray text;
            for (int id = 1001; id < 1001 + n; ++id) {
                const QString code = QString::number(id).rightJustified(7, '0');
                const qint64 price = id == 1000 + n ? id : id * times; // kopecks
                text += "G;" + (code + QTab::CSEAN13(code, 7)).toLatin1() + ";" + QByteArray::number(price / 100) + "."
                        + QByteArray::number(price % 100).rightJustified(2, '0') + "\n";
            }
            return text;
        };
        PriceCsv::Counts c = PriceCsv::importData(f.db, &f.sink, list(2), nullptr, ';', '\n');
        QCOMPARE(::counts(c), QString("%1,0,0,0,0").arg(n - 1));
        QCOMPARE(f.sink.texts(QMessEvent::MSG_CRITICAL), QStringList());
        const QString stored = "SELECT CONCAT(COUNT(*),'/',SUM(price=id*2),'/',SUM(price=id)) FROM goods WHERE id>1000";
        QCOMPARE(f.column(stored), QStringList{QString("%1/%2/1").arg(n).arg(n - 1)});
        QCOMPARE(f.column("SELECT price FROM goods WHERE id<=3 ORDER BY id").join('|'), QString("2500|1800|900"));

        QVERIFY2(f.exec("CREATE TRIGGER refuse BEFORE UPDATE ON goods FOR EACH ROW IF NEW.id=1500 "
                        "THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; END IF"),
                 qPrintable(f.tdb->error()));
        c = PriceCsv::importData(f.db, &f.sink, list(3), nullptr, ';', '\n');
        QVERIFY2(f.exec("DROP TRIGGER refuse"), qPrintable(f.tdb->error()));
        QCOMPARE(::counts(c), QString("0,0,0,0,0"));
        const QStringList critical = f.sink.texts(QMessEvent::MSG_CRITICAL);
        QCOMPARE(critical.size(), 1);
        QVERIFY2(critical.first().contains("помилка 1644") && !zuvtest::hasLatin(critical.first()),
                 qPrintable(critical.first()));
        QCOMPARE(f.column(stored), QStringList{QString("%1/%2/1").arg(n).arg(n - 1)});
    }

    // Files that read as both encodings: never stored in either unseen. The
    // question shows the first line beyond ASCII both ways; "Ні" changes
    // nothing, "Так" imports the chosen reading. Under the Windows-1251
    // choice, so are a file that is not UTF-8 but mostly is (the question
    // names the first stray byte and shows its line) and one with a sign no
    // price list holds in Windows-1251 (named, its line shown).
    void bothReadings_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("cp1251");
        QTest::addColumn<QString>("shown"); // "line|Windows-1251 reading|UTF-8 reading"
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QString>("stored"); // the new goods' names; empty: nothing changed
        QTest::addColumn<QString>("lead");   // the question's first sentence, %1 the line
        QTextCodec *cp = QTextCodec::codecForName("Windows-1251");
        const QString both = "Файл читається і як Windows-1251, і як UTF-8, але по-різному. Рядок %1:";
        auto stray = [](int sequences, const char *byte, int count) {
            return QString("Файл здебільшого в кодуванні UTF-8 (знаків UTF-8 поза ASCII: %1), але рядок ").arg(sequences)
                   + "%1" + QString(" містить байт 0x%1, якого в UTF-8 бути не може (таких байтів у файлі: %2).")
                                .arg(byte)
                                .arg(count);
        };
        // UTF-8 without a byte order mark whose every second byte is a
        // Windows-1251 letter or sign.
        QTest::newRow("Від, UTF-8 as Windows-1251")
            << QByteArray("Milk;4820000000017;30\nВід;4820000000048;15,00\n") << true
            << "2|Р’С–Рґ;4820000000048;15,00|Від;4820000000048;15,00" << false << "" << both;
        QTest::newRow("Від, UTF-8 as UTF-8") << QByteArray("Від;4820000000048;15,00\n") << false
                                             << "1|Р’С–Рґ;4820000000048;15,00|Від;4820000000048;15,00" << true
                                             << "Від" << both;
        QTest::newRow("Дві, UTF-8 as Windows-1251") << QByteArray("Дві;4820000000048;15\n") << true
                                                    << "1|Р”РІС–;4820000000048;15|Дві;4820000000048;15" << false
                                                    << "" << both;
        QTest::newRow("Шпик, UTF-8 as Windows-1251, confirmed")
            << QByteArray("Шпик;4820000000048;15\n") << true << "1|РЁРїРёРє;4820000000048;15|Шпик;4820000000048;15"
            << true << "РЁРїРёРє" << both;
        QTest::newRow("Від їх, UTF-8 as Windows-1251")
            << QByteArray("Від їх;4820000000048;15\n") << true
            << "1|Р’С–Рґ С—С…;4820000000048;15|Від їх;4820000000048;15" << false << "" << both;
        // Windows-1251 whose high bytes all pair into valid UTF-8.
        QTest::newRow("Ж№, Windows-1251 as UTF-8") << cp->fromUnicode("Ж№;4820000000048;15\n") << false
                                                   << "1|Ж№;4820000000048;15|ƹ;4820000000048;15" << false << "" << both;
        QTest::newRow("М«, Windows-1251 as Windows-1251")
            << cp->fromUnicode("М«;4820000000048;15\n") << true
            << "1|М«;4820000000048;15|" + QString::fromUtf8("\xCC\xAB") + ";4820000000048;15" << true << "М«" << both;
        QTest::newRow("М«, Windows-1251 as UTF-8")
            << cp->fromUnicode("М«;4820000000048;15\n") << false
            << "1|М«;4820000000048;15|" + QString::fromUtf8("\xCC\xAB") + ";4820000000048;15" << false << "" << both;
        // UTF-8 but for stray bytes: a Windows-1251 "№" in short names
        // whose UTF-8 second bytes are all Windows-1251 letters and signs, a
        // Windows-1251 line, a file cut inside its last letter.
        QTest::newRow("Шпик with a stray byte")
            << QByteArray("Шпик \xb9" "5;4820000000048;15,00\n") << true
            << "1|РЁРїРёРє №5;4820000000048;15,00|Шпик \uFFFD5;4820000000048;15,00" << false << ""
            << stray(4, "B9", 1);
        QTest::newRow("short names, a stray byte on line 2")
            << QByteArray("Дід;4820000000048;15\nХід \xb9" "2;4820000000055;20\nВік;4820000000062;9\n") << true
            << "2|РҐС–Рґ №2;4820000000055;20|Хід \uFFFD2;4820000000055;20" << false << "" << stray(9, "B9", 1);
        QTest::newRow("Хліб with a stray byte, confirmed")
            << QByteArray("Хліб \xB9" "2;4820000000055;20\n") << true
            << "1|РҐР»С–Р± №2;4820000000055;20|Хліб \uFFFD2;4820000000055;20" << true << "РҐР»С–Р± №2"
            << stray(4, "B9", 1);
        QTest::newRow("UTF-8 with a Windows-1251 line")
            << QByteArray("Молоко;4820000000017;30\n") + cp->fromUnicode("Цукор;4820000000048;30\n") << true
            << "2|Цукор;4820000000048;30|\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD;4820000000048;30" << false << ""
            << stray(6, "D6", 5);
        QTest::newRow("UTF-8 cut inside its last letter, confirmed")
            << QByteArray("Сир;4820000000048;15\nМолок\xD0") << true << "2|РњРѕР»РѕРє\u0420|Молок\uFFFD" << true
            << "РЎРёСЂ" << stray(8, "D0", 1);
        // Windows-1251 with a line of UTF-8 in it: the line is named, and
        // nothing is written, not even the known barcode's price.
        const QString utf8Among = "Файл не в кодуванні UTF-8, але рядок %1 записано в UTF-8: можливо, у файлі "
                                  "змішано два кодування.";
        QTest::newRow("Windows-1251 with a UTF-8 line")
            << cp->fromUnicode("Цукор;4820000000048;30\nХліб;4820000000024;19\nСіль;4820000000031;9\n")
                   + QByteArray("Молоко;4820000000017;30\n")
            << true << "4|РњРѕР»РѕРєРѕ;4820000000017;30|Молоко;4820000000017;30" << false << "" << utf8Among;
        QTest::newRow("Windows-1251 Сир твердий, then UTF-8 Хліб білий")
            << cp->fromUnicode("Сир твердий;4821501762633;15,00\nСіль;4820000000031;9,50\n")
                   + QByteArray("Хліб білий;4821549585034;27,50\n")
            << true << "3|РҐР»С–Р± Р±С–Р»РёР№;4821549585034;27,50|Хліб білий;4821549585034;27,50" << false << ""
            << utf8Among;
        // A UTF-8 line of Latin letters with a stray byte among Windows-1251
        // ones: asked, never stored as "NestlГ© Nesquik№".
        QTest::newRow("Windows-1251 with a Latin UTF-8 line and a stray byte")
            << cp->fromUnicode("Цукор;4820000000048;30\n") + QByteArray("Nestl\xC3\xA9 Nesquik\xB9;4820000000055;19\n")
            << true << "2|NestlГ© Nesquik№;4820000000055;19|Nestlé Nesquik\uFFFD;4820000000055;19" << false << ""
            << utf8Among;
        // A sign no price list holds in Windows-1251, on no line of UTF-8.
        QTest::newRow("Windows-1251 with an odd sign")
            << cp->fromUnicode("Цукор;4820000000048;30\nЙогурт 5 µл;4820000000055;19\n") << true
            << "2|Йогурт 5 µл;4820000000055;19|\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD 5 \uFFFD\uFFFD;4820000000055;19"
            << false << ""
            << QString("Файл не в кодуванні UTF-8, а рядок %1 у Windows-1251 містить знак «µ», незвичний для "
                       "прайс-листа: можливо, у файлі змішано два кодування.");
    }

    void bothReadings()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, cp1251);
        QFETCH(QString, shown);
        QFETCH(bool, yes);
        QFETCH(QString, stored);
        QFETCH(QString, lead);
        Fixture &f = fixture();
        QVERIFY2(f.ready.isEmpty(), qPrintable(f.ready));
        QVERIFY2(f.reset(), qPrintable(f.tdb->error()));
        const QStringList part = shown.split('|');
        const QString question = "Кодування файлу|" + lead.arg(part[0])
                                 + QString("\nяк Windows-1251: %1\nяк UTF-8: %2\nІмпортувати файл як %3? "
                                           "Якщо ні, нічого не буде змінено.")
                                       .arg(part[1], part[2], cp1251 ? "Windows-1251" : "UTF-8");
        zuvtest::modal::Seen seen;
        zuvtest::modal::answer(yes ? QMessageBox::Yes : QMessageBox::No, &seen);
        const PriceCsv::Counts c = PriceCsv::importData(f.db, &f.sink, file, cp1251 ? QTextCodec::codecForName("Windows-1251") : nullptr, ';', '\n');
        QCOMPARE(seen.line(), question);
        QCOMPARE(c.refused, !yes);
        QCOMPARE(f.sink.texts(QMessEvent::MSG_CRITICAL), QStringList());
        QCOMPARE(f.column("SELECT name FROM goods WHERE id>3 ORDER BY id DESC").join('|'), stored);
        QCOMPARE(f.column("SELECT price FROM goods WHERE id<=3 ORDER BY id").join('|'), QString("2500|1800|900"));
    }

    // Each line is judged by its own bytes, never by the file's majority:
    // a line of UTF-8 among Windows-1251 ones, or one of Windows-1251 among
    // UTF-8 ones, is named; genuine Windows-1251 lists, whose letters pair
    // into UTF-8 now and then ("Сі", "ВІ"), are taken unasked; UTF-16 is
    // named with or without its byte order mark. "" in expected: taken as
    // chosen; "?" a question, "!" a refusal, each with its first sentence.
    void judgedLineByLine_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("cp1251");
        QTest::addColumn<QString>("expected");
        QTextCodec *cp = QTextCodec::codecForName("Windows-1251");
        auto among = [](int line) {
            return QString("?Файл не в кодуванні UTF-8, але рядок %1 записано в UTF-8: можливо, у файлі змішано два "
                           "кодування.")
                .arg(line);
        };
        auto toCp = [](int line) {
            return QString("!Файл не в кодуванні UTF-8 (рядок %1): мабуть, його збережено у Windows-1251. Імпортуйте "
                           "його як \"*.csv (cp1251) (;)\". Нічого не змінено.")
                .arg(line);
        };
        auto stray = [](int sequences, int line, const char *byte, int count) {
            return QString("Файл здебільшого в кодуванні UTF-8 (знаків UTF-8 поза ASCII: %1), але рядок %2 містить "
                           "байт 0x%3, якого в UTF-8 бути не може (таких байтів у файлі: %4).")
                .arg(sequences)
                .arg(line)
                .arg(byte)
                .arg(count);
        };
        const QString fix = " Виправте цей рядок і імпортуйте файл знову. Нічого не змінено.";
        auto row = [](const QString &name, const QByteArray &file, bool cp1251, const QString &expected) {
            QTest::newRow(qPrintable(name + (cp1251 ? ", as Windows-1251" : ", as UTF-8"))) << file << cp1251 << expected;
        };

        // Windows-1251 "Сир твердий", then UTF-8 "Хліб білий".
        const QByteArray issue = cp->fromUnicode("Сир твердий;4821501762633;15,00\n")
                                 + QByteArray("Хліб білий;4821549585034;27,50\n");
        row("a UTF-8 line after a Windows-1251 one", issue, true, among(2));
        row("a UTF-8 line after a Windows-1251 one", issue, false, toCp(1));
        // Short UTF-8 names among Windows-1251 lines: their second bytes are
        // signs a Windows-1251 list may hold.
        for (const QString &name : QStringList{"Шпик", "Чай", "Вафлі", "Дід", "Від", "Хід", "Вік"}) {
            const QByteArray file = cp->fromUnicode("Молоко;4820000000017;30\nЦукор білий;4820000000048;30\n")
                                    + (name + ";4820000000055;15\n").toUtf8()
                                    + cp->fromUnicode("Сіль;4820000000031;9\n");
            row("UTF-8 " + name + " among Windows-1251", file, true, among(3));
        }
        // A line whose only UTF-8 letter is one of the alphabet's edges or
        // its letters beyond А-я.
        for (const QString &letter : QStringList{"А", "я", "Ё", "ё", "Є", "є", "І", "і", "Ї", "ї", "Ґ", "ґ"})
            row("UTF-8 " + letter + " among Windows-1251",
                cp->fromUnicode("Цукор білий;4820000000048;30\n") + (letter + ";4820000000055;1\n").toUtf8(), true,
                among(2));
        // The reverse: a Windows-1251 line among UTF-8 ones, named as the
        // stray bytes' line when UTF-8 is most of the file, and the UTF-8
        // line named when it is not.
        const QByteArray cpAmong = QByteArray("Молоко;4820000000017;30\nХліб білий;4820000000024;19\n")
                                   + cp->fromUnicode("Вафлі;4820000000048;25\n");
        row("a Windows-1251 line among UTF-8", cpAmong, true, "?" + stray(15, 3, "C2", 5));
        row("a Windows-1251 line among UTF-8", cpAmong, false, "!" + stray(15, 3, "C2", 5) + fix);
        const QByteArray longCp = QByteArray("Чай;4820000000048;25\n")
                                  + cp->fromUnicode("Сир твердий голландський;4820000000055;30\n");
        row("a long Windows-1251 line after a UTF-8 one", longCp, true, among(1));
        row("a long Windows-1251 line after a UTF-8 one", longCp, false, toCp(2));
        // The boundary: as many stray bytes as UTF-8 letters is still UTF-8
        // ("Ві" and two Windows-1251 "№"), one more is Windows-1251, for the
        // file and for one line among Windows-1251 ones; a word of three
        // letters is UTF-8 whatever else the line holds.
        const QByteArray two = "Ві \xB9\xB9;4820000000048;25\n", three = "Ві \xB9\xB9\xB9;4820000000048;25\n";
        row("2 letters, 2 stray bytes", two, true, "?" + stray(2, 1, "B9", 2));
        row("2 letters, 2 stray bytes", two, false, "!" + stray(2, 1, "B9", 2) + fix);
        row("2 letters, 3 stray bytes", three, true, among(1));
        row("2 letters, 3 stray bytes", three, false, toCp(1));
        // "В" of "Ва" reads "Р’" in Windows-1251, "а" "Р°": pairs of Windows-1251
        // text alone, but beside a UTF-8 letter they count as UTF-8.
        row("2 letters of Windows-1251 pairs, 2 stray bytes", "Ва \xB9\xB9;4820000000048;25\n", true,
            "?" + stray(2, 1, "B9", 2));
        const QByteArray sugar = cp->fromUnicode("Цукор білий;4820000000055;30\n");
        row("a line of 2 letters, 2 stray bytes", sugar + two, true, among(2));
        row("a line of 2 letters, 3 stray bytes", sugar + three, true, among(2));
        row("a word of 3 letters, 4 stray bytes", sugar + "Чай \xB9\xB9\xB9\xB9;4820000000048;25\n", true, among(2));
        // One UTF-8 letter beside one stray byte in its field: still UTF-8.
        row("a line of 1 letter, 1 stray byte", sugar + "Ж \xB9;4820000000048;25\n", true, among(2));
        // Genuine Windows-1251: "Сі" pairs into the old "ѳ", "ВІ ЦІ ЩІ"
        // into no letter at all; the signs of a price list.
        row("Windows-1251 pairing into UTF-8 without letters",
            cp->fromUnicode("Сік;4820000000048;30\nСіль;4820000000031;9\nВІ ЦІ ЩІ;4820000000055;10\nБренді 40°;"
                            "4820000000062;250\nСир №5 «Гауда» – 45%;4820000000079;120\n"),
            true, "");

        // A UTF-8 name without Cyrillic letters is UTF-8 by its own bytes all
        // the same, in each shape it comes in: a line among Windows-1251
        // ones, a line after a byte order mark, a UTF-8 name beside
        // Windows-1251 columns. Read as Windows-1251 it would be stored as
        // "NestlГ©", "Tea в„–5", "Vodka 40В°".
        const QByteArray before = cp->fromUnicode("Молоко 2,5% 1л;4820000000017;30\n");
        const QByteArray after = cp->fromUnicode("Сир «Рос» №5;4820000000031;129,90\n");
        // "°" and "²" alone are the bytes of Windows-1251 "В°" and "ВІ": an
        // upper case letter then "°" or "І" is read as the Ukrainian it is.
        const QStringList foreign{"Nestlé Nesquik 400g", "Tea №5", "Vodka 40°", "«Coca-Cola» 1,5", "Kinder × 3",
                                  "Tile 30×30 cm²", "é", "№", "°", "«»", "×", "²"};
        for (const QString &name : foreign) {
            const QByteArray utf8 = name.toUtf8();
            const QString asked = name == "°" || name == "²" ? QString() : among(2);
            row("UTF-8 " + name + " among Windows-1251", before + utf8 + ";4820000000048;25\n" + after, true, asked);
            row("UTF-8 " + name + " after a byte order mark among Windows-1251",
                before + "\xEF\xBB\xBF" + utf8 + ";4820000000048;25\n" + after, true, among(2));
            row("UTF-8 " + name + " beside Windows-1251 columns",
                before + utf8 + ";4820000000048;25;" + cp->fromUnicode("шт, Україна") + "\n", true, asked);
        }
        // UTF-8 with a stray byte is asked whatever its characters, Latin too.
        row("UTF-8 Latin with a stray byte among Windows-1251",
            before + "Nestl\xC3\xA9 Nesquik\xB9;4820000000048;25\n" + after, true, among(2));
        // Upper case letters then "І", "Ї", "Є", "№", "°": Windows-1251, unasked
        // among other lines and in a file of nothing else.
        const QString pairs = "ДІ-ВІ-ДІ;4820000000017;30\nКІ-КІ;4820000000024;19\nВІ;4820000000031;9\nСЇ;"
                              "4820000000048;25\nВЄ №5 В°;4820000000055;5\nВІДІ;4820000000079;7\nСир «ТОВ»;4820000000086;8\n";
        row("Windows-1251 upper case pairing into UTF-8", cp->fromUnicode(pairs), true, "");
        row("Windows-1251 upper case pairing into UTF-8 among other lines",
            cp->fromUnicode("Молоко;4820000000062;30\n" + pairs), true, "");
        // At the file's first byte and after "А" (its least letter byte):
        // "ДІМ" is Windows-1251, a pair glued to a Latin letter is UTF-8 with
        // a stray byte, "«ЖАР»" closes a word.
        row("Windows-1251 pair at the first byte", cp->fromUnicode("ДІМ;4820000000017;30\n"), true, "");
        row("Windows-1251 pair at the first byte", cp->fromUnicode("ДІМ;4820000000017;30\n"), false, toCp(1));
        row("a pair after a Latin letter at the first byte", "N" + cp->fromUnicode("ДІМ;4820000000017;30\n"), true,
            "?" + stray(1, 1, "CC", 1));
        row("Windows-1251 word closed after А", cp->fromUnicode("Кава «ЖАР»;4820000000017;30\n"), true, "");
        // Nothing but such pairs is valid UTF-8 too, and still not asked.
        row("Windows-1251 of nothing but pairs", cp->fromUnicode("ДІ-ВІ-ДІ;4820000000017;30\nСЇ;4820000000048;25\n"),
            true, "");
        // "°" after a digit, the last one too, is UTF-8.
        row("UTF-8 ° after 9 among Windows-1251", before + "Brandy 39°;4820000000048;25\n" + after, true, among(2));
        // A line that reads as text in both ("ДҐ", "ĥ"): asked in words that
        // say so; glued to a Latin letter, or with a stray byte, it is UTF-8.
        row("a line that reads as text in both among Windows-1251",
            before + "\xC4\xA5;4820000000048;25\n" + after, true,
            "?Файл не в кодуванні UTF-8, а рядок 2 читається як текст і в Windows-1251, і в UTF-8: можливо, у "
            "файлі змішано два кодування.");
        for (const QByteArray &line : {QByteArray("A\xC4\xA5"), QByteArray("z\xC4\xA5"), QByteArray("\xC4\xA5" "a"),
                                       QByteArray("\xC4\xA5 \xB9")})
            row("UTF-8 " + QString::fromLatin1(line.toHex(' ')) + " among Windows-1251",
                before + line + ";4820000000048;25\n" + after, true, among(2));
        // Neither offered encoding (Latin-1): Latin and Cyrillic letters in
        // one word are asked about under Windows-1251, refused under UTF-8.
        const QByteArray latin1 = "Kakao Nestl\xE9;4820000000017;30\nM\xFCller Joghurt;4820000000024;19\n";
        row("Latin-1", latin1, true,
            "?Файл не в кодуванні UTF-8, а рядок 1 у Windows-1251 містить слово «Nestlй», у якому змішано латинські й "
            "кириличні літери: можливо, файл збережено в іншому кодуванні (наприклад, Latin-1).");
        row("Latin-1 with its first letter beyond ASCII", "\xC9" "clair;4820000000017;30\n", true,
            "?Файл не в кодуванні UTF-8, а рядок 1 у Windows-1251 містить слово «Йclair», у якому змішано латинські й "
            "кириличні літери: можливо, файл збережено в іншому кодуванні (наприклад, Latin-1).");
        row("Latin-1", "Milk;4820000000048;25\n" + latin1, false,
            "!Файл не в кодуванні UTF-8 (рядок 2), а рядок 2 у Windows-1251 містить слово «Nestlй», у якому змішано "
            "латинські й кириличні літери: мабуть, файл збережено в іншому кодуванні (наприклад, Latin-1). "
            "Збережіть його як CSV у кодуванні UTF-8 або Windows-1251 та імпортуйте знову. Нічого не змінено.");
        // Latin-1 "×" reads as a lone "Ч" among Latin words: asked, named;
        // Windows-1251 letters that are words of their own, or glued to a
        // figure, stay text.
        const QString lone = "Файл не в кодуванні UTF-8%1, а рядок 2 у Windows-1251 містить окрему кириличну літеру "
                             "«Ч» серед латинських слів: %2 файл збережено в іншому кодуванні (наприклад, Latin-1).";
        const QByteArray kinder = "Milk;4820000000017;30\nKinder \xD7 3;4820000000024;19\n";
        row("Latin-1 × alone", kinder, true, "?" + lone.arg("", "можливо,"));
        row("Latin-1 × alone", kinder, false,
            "!" + lone.arg(" (рядок 2)", "мабуть,").chopped(1)
                + ". Збережіть його як CSV у кодуванні UTF-8 або Windows-1251 та імпортуйте знову. Нічого не змінено.");
        row("Windows-1251 х for times, 1л, з among Latin words",
            cp->fromUnicode("Kinder х 3;4820000000017;30\nCoca-Cola 1л;4820000000024;19\nFish з Chips;4820000000031;9\n"),
            true, "");
        // Windows-1251 "Т°" is valid UTF-8 too ("Ұ", no letter of ours):
        // taken as chosen under Windows-1251, asked under UTF-8.
        const QByteArray degree = cp->fromUnicode("Т°;4821500000255;15,00\n");
        row("Windows-1251 Т°", degree, true, "");
        row("Windows-1251 Т° twice", cp->fromUnicode("Т° Т°;4821500000255;15,00\n"), true, "");
        row("Windows-1251 Т°", degree, false,
            "?Файл читається і як Windows-1251, і як UTF-8, але по-різному. Рядок 1:");
        // A UTF-8 sign of three bytes whose Windows-1251 reading holds a
        // sign ("∅" reads "в€…"): UTF-8, refused under Windows-1251; a lone
        // Cyrillic letter among digits is Windows-1251 text.
        row("UTF-8 ∅ in a Latin name", QByteArray("Pipe \xE2\x88\x85" "20;4820000000017;30\n"), true,
            "!Файл збережено в кодуванні UTF-8, а не Windows-1251. Імпортуйте його як \"*.csv (utf8) (;)\". Нічого "
            "не змінено.");
        row("Windows-1251 lone letter among digits", cp->fromUnicode("10 Ж 20;4820000000017;30\n"), true, "");
        // "Р°" is UTF-8 "а": still UTF-8, refused under Windows-1251.
        row("UTF-8 а after a blank", QByteArray("Milk а;4820000000017;30\n"), true,
            "!Файл збережено в кодуванні UTF-8, а не Windows-1251. Імпортуйте його як \"*.csv (utf8) (;)\". Нічого "
            "не змінено.");
        // A byte order mark alone before ASCII in the middle of a list: pasted UTF-8.
        row("a byte order mark before ASCII among Windows-1251", before + "\xEF\xBB\xBFTea;4820000000048;25\n",
            true, among(2));
        // Genuine Windows-1251 with the same signs stays unasked: its letters
        // stray as UTF-8, and pairs of upper case and a sign read as no text.
        row("Windows-1251 with the signs of foreign names",
            cp->fromUnicode("Молоко 2,5% 1л;4820000000017;30\nСир «Рос» №5;4820000000031;129,90\nГорілка 40°;"
                            "4820000000048;250\nКава №1 х 2;4820000000055;99,50\nПлитка 30х30 см;4820000000062;"
                            "45\nNestle «ВІ»;4820000000079;10\nЧай ТМ «Ахмад» № 25;4820000000086;1 299,00\n"
                            "ВІ ЦІ ЩІ;4820000000093;5\nБренді «Шабо» 0,5л;4820000000109;320\n"),
            true, "");

        // Only well-formed UTF-8 is UTF-8: the edges of each form taken,
        // overlong forms, surrogates, code points past U+10FFFF and a cut
        // sequence refused.
        const QList<QPair<QByteArray, bool>> forms{
            {"\xC2\x80", true},         {"\xC1\xBF", false},         {"\xC0\x80", false},
            {"\xE0\xA0\x80", true},     {"\xE0\x9F\xBF", false},     {"\xE0\x80\x80", false},
            {"\xED\x9F\xBF", true},     {"\xED\xA0\x80", false},     {"\xF0\x90\x80\x80", true},
            {"\xF0\x8F\xBF\xBF", false}, {"\xF4\x8F\xBF\xBF", true}, {"\xF4\x90\x80\x80", false},
            {"\xE2\x82", false}};
        for (const auto &form : forms)
            row("bytes " + QString::fromLatin1(form.first.toHex(' ')), "Milk " + form.first + ";4820000000017;30\n",
                false, form.second ? QString() : toCp(1));

        // UTF-16 without its byte order mark, names long and short.
        const QString utf16 = "!Файл збережено в кодуванні UTF-16. Збережіть його як CSV у кодуванні UTF-8 або "
                              "Windows-1251 та імпортуйте знову. Нічого не змінено.";
        const QString list16 = "Ковбаса варена «Докторська» вищого ґатунку, охолоджена, вагова, у натуральній "
                               "оболонці;4820000000055;129900\r\nSalt;4820000000031;9\r\n";
        QByteArray le, be;
        for (const QChar ch : list16) {
            le += char(ch.unicode() & 0xFF);
            le += char(ch.unicode() >> 8);
            be += char(ch.unicode() >> 8);
            be += char(ch.unicode() & 0xFF);
        }
        for (const bool choice : {true, false}) {
            row("UTF-16 LE without a byte order mark", le, choice, utf16);
            row("UTF-16 BE without a byte order mark", be, choice, utf16);
        }
        // The edges of the pattern, in UTF-16 BE: a NUL in one unit of 16,
        // and NULs on the other side in one unit of 8 of theirs ("Ѐ").
        auto be16 = [](const QString &text) {
            QByteArray out;
            for (const QChar ch : text) {
                out += char(ch.unicode() >> 8);
                out += char(ch.unicode() & 0xFF);
            }
            return out;
        };
        row("UTF-16, a NUL in 2 units of 32", be16("A" + QString(30, QChar(0x0416)) + "1"), false, utf16);
        row("UTF-16, a NUL in 2 units of 33", be16("A" + QString(31, QChar(0x0416)) + "1"), false, "");
        row("UTF-16, 2 units of 16 NULs on the other side", be16("Milk;48200000" + QString(2, QChar(0x0400)) + "17;"),
            false, utf16);
        row("UTF-16, 3 units of 16 NULs on the other side", be16("Milk;48200000" + QString(3, QChar(0x0400)) + "17;"),
            false, "");
        // NULs on both sides, or now and then: an 8-bit file, its lines
        // refused one by one.
        row("NUL padding", raw("Milk\0\0\0\0;4820000000017;30\n"), false, "");
        QByteArray twoNuls = "Milk" + QByteArray(70, ' ') + ";4820000000017;30\n";
        twoNuls[10] = twoNuls[20] = '\0';
        row("two NULs on one side of a long line", twoNuls, false, "");
    }
    void judgedLineByLine()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, cp1251);
        QFETCH(QString, expected);
        const PriceCsv::Encoding e =
            PriceCsv::checkEncoding(file, cp1251 ? QTextCodec::codecForName("Windows-1251") : nullptr);
        QVERIFY(e.refusal.isEmpty() || e.question.isEmpty());
        const QString got = !e.refusal.isEmpty() ? "!" + e.refusal
                            : !e.question.isEmpty() ? "?" + e.question.section('\n', 0, 0)
                                                    : QString();
        QCOMPARE(got, expected);
    }

    // One price list as spreadsheets save it (UTF-8 with its byte order mark
    // and CRLF, Windows-1251, plain LF): the same catalogue from each.
    void spreadsheetFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cp1251");
        QTest::newRow("UTF-8, byte order mark, CRLF") << "pricelist_utf8_bom_crlf.csv" << false;
        QTest::newRow("Windows-1251, CRLF") << "pricelist_cp1251_crlf.csv" << true;
        QTest::newRow("UTF-8, LF") << "pricelist_utf8_lf.csv" << false;
        QTest::newRow("Windows-1251, CR (older Mac CSV)") << "pricelist_cp1251_cr.csv" << true;
        QTest::newRow("UTF-8, mixed line ends") << "pricelist_utf8_mixed_ends.csv" << false;
    }
    void spreadsheetFiles()
    {
        QFETCH(QString, name);
        QFETCH(bool, cp1251);
        QFile in(QString(QTAB_FIXTURES) + "/" + name);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray file = in.readAll();
        Fixture &f = fixture();
        QVERIFY2(f.ready.isEmpty(), qPrintable(f.ready));
        QVERIFY2(f.reset(), qPrintable(f.tdb->error()));
        // The other choice is refused.
        QVERIFY(PriceCsv::importData(f.db, &f.sink, file, cp1251 ? nullptr : QTextCodec::codecForName("Windows-1251"),
                                     ';', '\n')
                    .refused);
        f.sink.clear();
        QTextCodec *codec = cp1251 ? QTextCodec::codecForName("Windows-1251") : nullptr;
        QCOMPARE(::counts(PriceCsv::importData(f.db, &f.sink, file, codec, ';', '\n')), QString("2,4,0,0,0"));
        QCOMPARE(f.sink.texts(QMessEvent::MSG_CRITICAL), QStringList());
        QCOMPARE(f.column("SELECT CONCAT(g.name,'/',g.price,'/',d.shtrihcod) FROM goods g JOIN dk_shc d ON "
                          "d.id_goods=g.id ORDER BY d.shtrihcod"),
                 (QStringList{"Молоко/2640/4820000000017", "Хліб/1999/4820000000024", "Сіль/900/4820000000031",
                              "Ковбаса; варена/129900/4820000000055", "Сир \"Гауда\"/245050/4820000000062",
                              "Торт \"Київський\" 1 кг/45990/4820000000079",
                              "\"Сонечко\" цукерки/8900/4820000000086", "Хліб/1999/48200011"}));
    }

    void prices_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("kopecks"); // -1: not a price
        QTest::newRow("whole") << "25" << qint64(2500);
        QTest::newRow("comma, one decimal") << "12,5" << qint64(1250);
        QTest::newRow("blanks and CR around") << " 7.99\r" << qint64(799);
        QTest::newRow("half up") << "1.005" << qint64(101);
        QTest::newRow("below half") << "1.0049" << qint64(100);
        QTest::newRow("blank thousands") << "1 299,00" << qint64(129900);
        QTest::newRow("no-break thousands") << QString("1\u00A0299,00") << qint64(129900);
        QTest::newRow("two groups") << "1 234 567" << qint64(123456700);
        QTest::newRow("short group") << "1 29" << qint64(-1);
        QTest::newRow("short inner group") << "1 23 456" << qint64(-1);
        QTest::newRow("long first group") << "1234 567" << qint64(-1);
        QTest::newRow("two blanks") << "1  299" << qint64(-1);
        QTest::newRow("comma thousands") << "1,299.00" << qint64(-1);
        QTest::newRow("currency") << "25 грн" << qint64(-1);
        QTest::newRow("empty") << "" << qint64(-1);
        QTest::newRow("only a point") << "." << qint64(-1);
        QTest::newRow("negative") << "-5" << qint64(-1);
        QTest::newRow("largest the column holds") << "42949672,95" << qint64(4294967295LL);
        QTest::newRow("beyond the column") << "42949672,96" << qint64(-1);
    }
    void prices()
    {
        QFETCH(QString, text);
        QFETCH(qint64, kopecks);
        qint64 got = -1;
        const bool ok = PriceCsv::parsePrice(text, &got);
        QCOMPARE(ok, kopecks != -1);
        if (ok)
            QCOMPARE(got, kopecks);
    }

    void import()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, cp1251);
        QFETCH(QString, counts);
        QFETCH(QStringList, checks);
        QFETCH(QStringList, warnings);
        Fixture &f = fixture();
        QVERIFY2(f.ready.isEmpty(), qPrintable(f.ready));
        QVERIFY2(f.reset(), qPrintable(f.tdb->error()));
        QTextCodec *codec = cp1251 ? QTextCodec::codecForName("Windows-1251") : nullptr;
        QCOMPARE(::counts(PriceCsv::importData(f.db, &f.sink, file, codec, ';', '\n')), counts);
        for (const QString &check : checks)
            QCOMPARE(f.column(check.section(" => ", 0, 0)).join('|'), check.section(" => ", 1));
        QCOMPARE(f.sink.texts(QMessEvent::MSG_WARNING), warnings);
        QCOMPARE(f.sink.texts(QMessEvent::MSG_CRITICAL), QStringList());
    }

    // The menu's path: question, file, five counts.
    void dialogPath()
    {
        Fixture f;
        QVERIFY2(f.ready.isEmpty(), qPrintable(f.ready));
        QTemporaryDir dir;
        const QString path = dir.filePath("list.csv");
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("Молоко;4820000000017;30\nbad\n");
        out.close();

        QTab::import_csv(&f.db, &f.sink, nullptr, f.permit(PERM_TAB_GOODS, PL_FULL, {}), "", "");
        QVERIFY(f.sink.shown().isEmpty());

        zuvtest::modal::Seen question;
        zuvtest::modal::answer(QMessageBox::No, &question);
        QTab::import_csv(&f.db, &f.sink, nullptr, f.permit(PERM_TAB_GOODS, PL_FULL, {}), "", path);
        QVERIFY(question.text.startsWith("Перевірте чи відповідає файл наступним вимогам.\nФайл повинен бути формату *.csv "
                                    "з символом розділення колонок ;\n"));
        QVERIFY(f.sink.shown().isEmpty());
        QCOMPARE(f.column("SELECT price FROM goods WHERE id=1").join(""), QString("2500"));

        zuvtest::modal::answer(QMessageBox::Yes, &question);
        QTab::import_csv(&f.db, &f.sink, nullptr, f.permit(PERM_TAB_GOODS, PL_FULL, {}), "", path);
        QCOMPARE(f.sink.texts(QMessEvent::MSG_INFO),
                 QStringList({"Товарів оновлено: 1", "Товарів нових: 0", "Помилкових штрихкодів: 0",
                              "Записів з невірною кількістю колонок: 1", "Записів з нульовою ціною: 0"}));
        QCOMPARE(f.column("SELECT price FROM goods WHERE id=1").join(""), QString("3000"));

        zuvtest::modal::answer(QMessageBox::Yes, &question);
        QTab::import_csv(&f.db, &f.sink, nullptr, f.permit(PERM_TAB_GOODS, PL_FULL, {}), "", dir.filePath("missing.csv"));
        QCOMPARE(f.sink.texts(QMessEvent::MSG_CRITICAL).size(), 1);

        // The UTF-8 list through the Windows-1251 entry: refused, no counts.
        f.sink.clear();
        zuvtest::modal::answer(QMessageBox::Yes, &question);
        QTab::import_csv(&f.db, &f.sink, nullptr, f.permit(PERM_TAB_GOODS, PL_FULL, {}), "Windows-1251", path);
        QCOMPARE(f.sink.texts(QMessEvent::MSG_CRITICAL).size(), 1);
        QCOMPARE(f.sink.texts(QMessEvent::MSG_INFO), QStringList());

        // A refused name is a sixth line of the summary.
        f.sink.clear();
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        const char list[] = "Назва\0хвіст;4820000000048;10\rМолоко;4820000000017;31\r";
        out.write(list, sizeof list - 1);
        out.close();
        zuvtest::modal::answer(QMessageBox::Yes, &question);
        QTab::import_csv(&f.db, &f.sink, nullptr, f.permit(PERM_TAB_GOODS, PL_FULL, {}), "", path);
        QCOMPARE(f.sink.texts(QMessEvent::MSG_INFO),
                 QStringList({"Товарів оновлено: 1", "Товарів нових: 0", "Помилкових штрихкодів: 0",
                              "Записів з невірною кількістю колонок: 0", "Записів з нульовою ціною: 0",
                              "Записів з керівними символами в назві: 1"}));
        QCOMPARE(f.column("SELECT CONCAT(COUNT(*),'/',SUM(price)) FROM goods").join(""), QString("3/5800"));
    }

    // 20,000 price changes (one barcode listed twice: counted once, named)
    // and 5,000 new goods
    // against 100,000 goods, on a session whose max_heap_table_size (16 KB,
    // its least) lets a MEMORY table hold about 200 of the list's rows, as
    // 16 MB hold about 190,000: every listed price lands, nothing else
    // moves, every new item carries its own barcode and price, and one
    // summary names the first ten.
    void bigList()
    {
        Fixture f;
        QVERIFY2(f.ready.isEmpty(), qPrintable(f.ready));
        // Goods 100+n carry the EAN-8 barcode of n (7 digits and the check digit).
        QVERIFY2(f.exec("INSERT INTO goods(id,name,price,type,group_g,tax,block) "
                            "SELECT 100+seq, CONCAT('Товар ',seq), 1000+seq, 1,1,5,0 FROM seq_1_to_100000;\n"
                            "INSERT INTO dk_shc(id_goods,shtrihcod) SELECT 100+seq, CONCAT(p, MOD(10 - MOD("
                            "3*(SUBSTR(p,1,1)+SUBSTR(p,3,1)+SUBSTR(p,5,1)+SUBSTR(p,7,1))"
                            "+SUBSTR(p,2,1)+SUBSTR(p,4,1)+SUBSTR(p,6,1), 10), 10)) "
                            "FROM (SELECT seq, LPAD(seq,7,'0') AS p FROM seq_1_to_100000) s;\n"
                            "SET SESSION max_heap_table_size=16384"),
                 qPrintable(f.tdb->error()));
        // Line 1 lists the barcode of line 778 too: the line nearer the end
        // wins, also with the other in a later statement of the list.
        QString again = QString::number(777 * 4).rightJustified(7, '0');
        again += QLatin1Char(QTab::CSEAN13(again, 7));
        QByteArray file = "Товар;" + again.toLatin1() + ";1,00\n";
        QStringList named;
        for (int i = 1; i <= 25000; ++i) {
            if (i % 5 == 0) {
                // New: EAN-13 2000000nnnnnC, named after its barcode, n hryvnias.
                QString code = "2000000" + QString::number(i).rightJustified(5, '0');
                code += QLatin1Char(QTab::CSEAN13(code, 12));
                file += "Новий " + code.toLatin1() + ";" + code.toLatin1() + ";" + QByteArray::number(i) + "\n";
                if (named.size() < 10)
                    named << "Новий " + code + " " + code + QString(" (рядок %1)").arg(i + 1);
                continue;
            }
            QString code = QString::number(i * 4).rightJustified(7, '0');
            code += QLatin1Char(QTab::CSEAN13(code, 7));
            file += "Товар;" + code.toLatin1() + ";" + QByteArray::number(i) + ",25\n";
        }
        const PriceCsv::Counts c = PriceCsv::importData(f.db, &f.sink, file, nullptr, ';', '\n');
        const QStringList critical = f.sink.texts(QMessEvent::MSG_CRITICAL);
        QVERIFY2(critical.isEmpty(), qPrintable(critical.join('\n')));
        QCOMPARE(::counts(c), QString("20000,5000,0,0,0"));
        QCOMPARE(f.sink.texts(QMessEvent::MSG_WARNING),
                 QStringList({"Штрихкод " + again + " повторюється: рядок 1 пропущено, діє рядок 778",
                              "Товарів не знайдено: 5000\n" + named.join('\n') + "\n… та ще 4990"}));
        const QString changed = f.column("SELECT COUNT(*) FROM goods WHERE id BETWEEN 101 AND 100100 "
                                         "AND price<>1000+id-100").join("");
        QCOMPARE(changed, QString("20000"));
        QCOMPARE(f.column("SELECT price FROM goods WHERE id=100+4*777").join(""), QString("77725"));
        QCOMPARE(f.column("SELECT price FROM goods WHERE id=100+4*777+1").join(""), QString::number(1000 + 4 * 777 + 1));
        // Each new item: its own name, price and barcode, ids ascending from
        // the end of the file.
        QCOMPARE(f.column("SELECT CONCAT(COUNT(*),'/',COUNT(DISTINCT g.id),'/',MIN(d.shtrihcod)) FROM goods g "
                          "JOIN dk_shc d ON d.id_goods=g.id WHERE g.id>100100 AND g.name=CONCAT('Новий ',d.shtrihcod) "
                          "AND g.price=100*SUBSTR(d.shtrihcod,8,5) AND (g.type,g.group_g,g.tax,g.block)=(1,1,5,0)")
                     .join(""),
                 QString("5000/5000/2000000000053"));
        QCOMPARE(f.column("SELECT COUNT(*) FROM goods").join(""), QString("105003"));
        QCOMPARE(f.column("SELECT SUBSTR(d.shtrihcod,8,5) FROM goods g JOIN dk_shc d ON d.id_goods=g.id "
                          "WHERE g.id>100100 ORDER BY g.id LIMIT 2")
                     .join('|'),
                 QString("25000|24995"));
    }

    // The server refuses a barcode in the third chunk of new goods, or one
    // goods item's new price: nothing of the list stays, neither the prices
    // nor the new goods, and the clerk is told so.
    void refusedWriteLeavesNothing_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<QString>("told"); // the critical message ends with it
        QTest::newRow("a new barcode") << "CREATE TRIGGER refuse BEFORE INSERT ON dk_shc FOR EACH ROW IF "
                                          "NEW.shtrihcod='2000000000015' THEN SIGNAL SQLSTATE '45000' SET "
                                          "MESSAGE_TEXT='refused'; END IF";
        QTest::newRow("a price") << "CREATE TRIGGER refuse BEFORE UPDATE ON goods FOR EACH ROW IF NEW.id=3 AND "
                                    "NEW.price<>OLD.price THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='refused'; END IF";
    }
    void refusedWriteLeavesNothing()
    {
        QFETCH(QString, trigger);
        Fixture f;
        QVERIFY2(f.ready.isEmpty(), qPrintable(f.ready));
        QVERIFY2(f.exec(trigger), qPrintable(f.tdb->error()));
        QByteArray file = "Молоко;4820000000017;26,40\nСіль;4820000000031;9,50\n";
        for (int i = 1; i <= 1200; ++i) {
            QString code = "2000000" + QString::number(i).rightJustified(5, '0');
            code += QLatin1Char(QTab::CSEAN13(code, 12));
            file += "Новий;" + code.toLatin1() + ";" + QByteArray::number(i) + "\n";
        }
        const PriceCsv::Counts c = PriceCsv::importData(f.db, &f.sink, file, nullptr, ';', '\n');
        QCOMPARE(::counts(c), QString("0,0,0,0,0"));
        const QStringList critical = f.sink.texts(QMessEvent::MSG_CRITICAL);
        QCOMPARE(critical.size(), 1);
        QVERIFY2(critical.first().contains("помилка 1644") && !zuvtest::hasLatin(critical.first())
                     && critical.first().endsWith("Нічого з цього списку не записано: ні цін, ні нових товарів."),
                 qPrintable(critical.first()));
        QCOMPARE(f.column("SELECT CONCAT(COUNT(*),'/',SUM(price)) FROM goods").join(""), QString("3/5200"));
        QCOMPARE(f.column("SELECT COUNT(*) FROM dk_shc").join(""), QString("4"));
        QCOMPARE(f.column("SELECT COUNT(*) FROM write_token").join(""), QString("0"));
    }

    // The import's session killed from another one at each step of its
    // write: nothing of the list stays. Before the COMMIT's answer the
    // session is gone and cannot be asked: told as not known, no counts.
    void killedMidWayLeavesNothing_data()
    {
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("told");
        for (const char *step : {"begin", "marked", "stamped", "matched", "priced", "added"})
            QTest::newRow(step) << step << "Нічого з цього списку не записано";
        QTest::newRow("commit") << "commit" << "Чи записано зміни, ще не відомо";
        QTest::newRow("no kill") << "" << "";
    }
    void killedMidWayLeavesNothing()
    {
        QFETCH(QString, at);
        QFETCH(QString, told);
        Fixture f;
        QVERIFY2(f.ready.isEmpty(), qPrintable(f.ready));
        const QString id = f.one("SELECT CONNECTION_ID()");
        bool killed = false;
        PriceCsv::Counts c;
        {
            QSqlDatabase other = zuvtest::openConnection(f.tdb->serverInfo(), f.tdb->name(), "killer");
            QVERIFY(other.isOpen());
            const auto step = [&](const char *name) {
                if (!killed && at == name)
                    killed = QSqlQuery(other).exec("KILL " + id);
            };
            c = PriceCsv::importData(f.db, &f.sink, "Молоко;4820000000017;26,40\nНовий;4820000000048;5\n", nullptr,
                                     ';', '\n', nullptr, step);
            QCOMPARE(killed, !at.isEmpty());
            const QStringList stored = zuvtest::rowsOf(other, "SELECT CONCAT(COUNT(*),'/',SUM(price)) FROM goods");
            QCOMPARE(stored, QStringList{at.isEmpty() ? "4/5840" : "3/5200"});
            QCOMPARE(zuvtest::rowsOf(other, "SELECT COUNT(*) FROM dk_shc"), QStringList{at.isEmpty() ? "5" : "4"});
            other.close();
        }
        QSqlDatabase::removeDatabase("killer");
        QCOMPARE(::counts(c), QString(at.isEmpty() ? "1,1,0,0,0" : "0,0,0,0,0"));
        QCOMPARE(c.unsettled, at == "commit");
        const QString critical = f.sink.texts(QMessEvent::MSG_CRITICAL).join('\n');
        QVERIFY2(critical.contains(told) && (told.isEmpty() == critical.isEmpty()), qPrintable(critical));
    }

    // Two lists imported at once on two sessions end as one of them applied
    // after the other, round after round: A sets every price to 20.xx, B
    // keeps the even goods at 10.00 and sets the odd ones to 30.xx, so the
    // catalogue is all of A's list or all of B's, and each import's count
    // is what it changed.
    void concurrentImportsOneAfterTheOther()
    {
        Fixture f;
        QVERIFY2(f.ready.isEmpty(), qPrintable(f.ready));
        const int n = 4000;
        // Goods 100+k carry the EAN-8 barcode of k.
        QVERIFY2(f.exec(QString("INSERT INTO goods(id,name,price,type,group_g,tax,block) SELECT 100+seq, "
                                "CONCAT('Товар ',seq), 1000, 1,1,5,0 FROM seq_1_to_%1").arg(n)),
                 qPrintable(f.tdb->error()));
        QByteArray lists[2];
        QStringList barcodes;
        for (int k = 1; k <= n; ++k) {
            QString code = QString::number(k).rightJustified(7, '0');
            code += QLatin1Char(QTab::CSEAN13(code, 7));
            barcodes << "(" + QString::number(100 + k) + ",'" + code + "')";
            lists[0] += "A;" + code.toLatin1() + ";20," + QByteArray::number(k % 100).rightJustified(2, '0') + "\n";
            lists[1] += "B;" + code.toLatin1() + ";"
                        + (k % 2 ? "30," + QByteArray::number(k % 100).rightJustified(2, '0') : QByteArray("10,00"))
                        + "\n";
        }
        QVERIFY2(f.exec("INSERT INTO dk_shc(id_goods,shtrihcod) VALUES" + barcodes.join(',')), qPrintable(f.tdb->error()));
        const QString whole = QString("SELECT SUM(price=2000+MOD(id-100,100)), SUM(price=IF(MOD(id,2)=1,3000+MOD(id-100,"
                                      "100),1000)) FROM goods WHERE id>100");
        const zuvtest::ServerInfo server = f.tdb->serverInfo();
        const QString dbName = f.tdb->name();
        for (int round = 0; round < 20; ++round) {
            QVERIFY2(f.exec("UPDATE goods SET price=1000 WHERE id>100"), qPrintable(f.tdb->error()));
            MsgWidget sinks[2];
            PriceCsv::Counts counts[2];
            std::atomic<int> ready{0};
            std::vector<std::thread> offices;
            for (int i = 0; i < 2; ++i)
                offices.emplace_back([&, i] {
                    const QString name = QString("office%1").arg(i);
                    {
                        QSqlDatabase db = zuvtest::openConnection(server, dbName, name);
                        // both start together, each round the other first
                        ++ready;
                        while (ready < 2)
                            std::this_thread::yield();
                        if (i == round % 2)
                            std::this_thread::sleep_for(std::chrono::milliseconds(round % 4 * 10));
                        counts[i] = PriceCsv::importData(db, &sinks[i], lists[i], nullptr, ';', '\n');
                        db.close();
                    }
                    QSqlDatabase::removeDatabase(name);
                });
            for (std::thread &t : offices)
                t.join();
            for (MsgWidget &s : sinks)
                QCOMPARE(s.texts(QMessEvent::MSG_CRITICAL), QStringList());
            const QStringList got = f.tdb->rows(whole);
            const bool aLast = got == QStringList{QString("%1|0").arg(n)};
            const bool bLast = got == QStringList{QString("0|%1").arg(n)};
            QVERIFY2(aLast || bLast, qPrintable(QString("round %1: %2").arg(round).arg(got.join(','))));
            // the later import changed every price; the earlier all of A's or B's odd ones
            QCOMPARE(counts[aLast ? 0 : 1].updated, unsigned(n));
            QCOMPARE(counts[aLast ? 1 : 0].updated, unsigned(aLast ? n / 2 : n));
        }
    }

    // Another writer holds the goods' stamp past the session's lock wait:
    // the import runs again, and stores the list once the row is free; held
    // through every attempt, nothing is written and the clerk is told to
    // import the list again.
    void heldStampRunsAgainOrRefuses_data()
    {
        QTest::addColumn<int>("freedAtAttempt"); // 0: never
        QTest::addColumn<QString>("stored");
        QTest::newRow("freed before the second attempt") << 2 << "4/5840";
        QTest::newRow("freed before the third attempt") << 3 << "4/5840";
        QTest::newRow("held throughout") << 0 << "3/5200";
    }
    void heldStampRunsAgainOrRefuses()
    {
        QFETCH(int, freedAtAttempt);
        QFETCH(QString, stored);
        Fixture f;
        QVERIFY2(f.ready.isEmpty(), qPrintable(f.ready));
        QVERIFY2(f.exec("SET SESSION innodb_lock_wait_timeout=1"), qPrintable(f.tdb->error()));
        int attempts = 0;
        PriceCsv::Counts c;
        {
            QSqlDatabase other = zuvtest::openConnection(f.tdb->serverInfo(), f.tdb->name(), "holder");
            QSqlQuery hold(other);
            QVERIFY(hold.exec("START TRANSACTION") && hold.exec("UPDATE updat SET updat=updat WHERE name='goods'")
                    && hold.exec("SELECT 1 FROM updat WHERE name='goods' FOR UPDATE") && hold.next());
            const auto step = [&](const char *name) {
                if (qstrcmp(name, "begin") == 0 && ++attempts == freedAtAttempt)
                    hold.exec("COMMIT");
            };
            c = PriceCsv::importData(f.db, &f.sink, "Молоко;4820000000017;26,40\nНовий;4820000000048;5\n", nullptr,
                                     ';', '\n', nullptr, step);
            hold.exec("ROLLBACK");
            QCOMPARE(zuvtest::rowsOf(other, "SELECT CONCAT(COUNT(*),'/',SUM(price)) FROM goods"), QStringList{stored});
            other.close();
        }
        QSqlDatabase::removeDatabase("holder");
        QCOMPARE(attempts, freedAtAttempt ? freedAtAttempt : 3);
        QCOMPARE(::counts(c), QString(freedAtAttempt ? "1,1,0,0,0" : "0,0,0,0,0"));
        const QStringList critical = f.sink.texts(QMessEvent::MSG_CRITICAL);
        if (freedAtAttempt)
            QCOMPARE(critical, QStringList());
        else
            QVERIFY2(critical.size() == 1
                         && critical.first().endsWith("Ці товари саме змінював інший запис (можливо, імпорт іншого "
                                                      "прайс-листа), тож нічого з цього списку не записано. "
                                                      "Імпортуйте його ще раз."),
                     qPrintable(critical.join('\n')));
        // the list's warnings told once, whatever the attempts; none of a list never read
        QCOMPARE(f.sink.texts(QMessEvent::MSG_WARNING),
                 freedAtAttempt ? QStringList{"Товарів не знайдено: 1\nНовий 4820000000048 (рядок 2)"} : QStringList());
    }

    // The barcodes cannot be looked up: a failed read is no "not found",
    // so nothing is written and no listed goods item is made anew.
    void lookupFails()
    {
        Fixture f;
        QVERIFY2(f.ready.isEmpty(), qPrintable(f.ready));
        QVERIFY2(f.exec("RENAME TABLE dk_shc TO dk_shc_away"), qPrintable(f.tdb->error()));
        const PriceCsv::Counts c = PriceCsv::importData(
            f.db, &f.sink, "Молоко;4820000000017;26,40\nНовий;4820000000048;5\n", nullptr, ';', '\n');
        QVERIFY2(f.exec("RENAME TABLE dk_shc_away TO dk_shc"), qPrintable(f.tdb->error()));
        QCOMPARE(::counts(c), QString("0,0,0,0,0"));
        const QStringList critical = f.sink.texts(QMessEvent::MSG_CRITICAL);
        QCOMPARE(critical.size(), 1);
        QVERIFY2(critical.first().contains("Дані не прочитано.") && !zuvtest::hasLatin(critical.first()),
                 qPrintable(critical.first()));
        QCOMPARE(f.sink.texts(QMessEvent::MSG_WARNING), QStringList());
        QCOMPARE(f.column("SELECT CONCAT(COUNT(*),'/',SUM(price)) FROM goods").join(""), QString("3/5200"));
    }

    // A stored price the office cannot read is never compared as 0:
    // nothing is written, and the price is named.
    // Goods number 0 (kept from an older database) is a goods item like any
    // other: its barcode sets its price, no new item is made.
    void goodsNumberedZero()
    {
        Fixture f;
        QVERIFY2(f.ready.isEmpty(), qPrintable(f.ready));
        QVERIFY2(f.exec("SET SESSION sql_mode=CONCAT(@@sql_mode,',NO_AUTO_VALUE_ON_ZERO');\n"
                        "INSERT INTO goods(id,type,group_g,tax,block,price,name) VALUES(0,1,1,5,0,700,'Старий');\n"
                        "INSERT INTO dk_shc(id_goods,shtrihcod) VALUES(0,'4820000000055')"),
                 qPrintable(f.tdb->error()));
        const PriceCsv::Counts c =
            PriceCsv::importData(f.db, &f.sink, "Старий;4820000000055;9,90\n", nullptr, ';', '\n');
        QCOMPARE(::counts(c), QString("1,0,0,0,0"));
        QCOMPARE(f.column("SELECT CONCAT(id,'/',price) FROM goods WHERE name='Старий'"), QStringList{"0/990"});
    }

    void storedPriceUnreadable()
    {
        Fixture f;
        QVERIFY2(f.ready.isEmpty(), qPrintable(f.ready));
        QVERIFY2(f.exec("ALTER TABLE goods MODIFY price VARCHAR(20) NOT NULL;\nUPDATE goods SET price='2,5' WHERE id=1"),
                 qPrintable(f.tdb->error()));
        const PriceCsv::Counts c = PriceCsv::importData(
            f.db, &f.sink, "Молоко;4820000000017;26,40\nНовий;4820000000048;5\n", nullptr, ';', '\n');
        QCOMPARE(::counts(c), QString("0,0,0,0,0"));
        const QStringList critical = f.sink.texts(QMessEvent::MSG_CRITICAL);
        QVERIFY2(critical.size() == 1 && critical.first().contains("Ціну не вдалося прочитати: \"1\", \"2,5\".")
                     && critical.first().endsWith("Нічого з цього списку не записано: ні цін, ні нових товарів."),
                 qPrintable(critical.join('\n')));
        QCOMPARE(f.column("SELECT COUNT(*) FROM goods").join(""), QString("3"));
    }

    // Bounded random mutations of small price lists through the reader and
    // the record checks: no crash, sane line numbers.
    void fuzzReader()
    {
        const QList<QByteArray> seeds{
            "Молоко;4820000000017;25,50\nХліб;48200011;18\n",
            "\xEF\xBB\xBF\"Сік \"\"Сад\"\"\";\"4820000000048\";\"1.5\"\r\n;;\n\n",
            "a;b;c;d;e\n\"unclosed;1;2\n1;2;3",
        };
        const char alphabet[] = ";\"\n\r,.0123456789 \xEF\xBB\xBF\xD0\xFF-+e";
        QRandomGenerator rng(20261212);
        QTextCodec *cp = QTextCodec::codecForName("Windows-1251");
        for (int iter = 0; iter < 20000; ++iter) {
            QByteArray data = seeds[rng.bounded(seeds.size())];
            const int edits = 1 + rng.bounded(8);
            for (int e = 0; e < edits; ++e) {
                const int pos = data.isEmpty() ? 0 : rng.bounded(data.size() + 1);
                switch (rng.bounded(4)) {
                case 0: data.insert(pos, alphabet[rng.bounded(int(sizeof alphabet) - 1)]); break;
                case 1: if (pos < data.size()) data.remove(pos, 1 + rng.bounded(3)); break;
                case 2: if (pos < data.size()) data[pos] = char(rng.bounded(256)); break;
                case 3: data.append(data.left(rng.bounded(data.size() + 1))); break;
                }
            }
            const QVector<PriceCsv::Record> records = PriceCsv::split(data, ';', '\n');
            int last = 0;
            for (const PriceCsv::Record &r : records) {
                QVERIFY(r.line >= last && r.line >= 1);
                QVERIFY(r.line <= data.count('\n') + data.count('\r') + 1);
                QVERIFY(!r.fields.isEmpty());
                last = r.line;
                const PriceCsv::Line l = PriceCsv::check(r, (iter & 1) ? cp : nullptr);
                if (l.verdict == PriceCsv::Verdict::Ok)
                    QVERIFY(l.price > 0 && (l.barcode.size() == 13 || l.barcode.size() == 8));
            }
        }
    }
};

QTEST_MAIN(TestPriceImport)
#include "test_price_import.moc"
