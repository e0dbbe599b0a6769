// The CSV a report is saved as for spreadsheets: what each cell becomes, the
// bytes of a file, and a file that cannot be written.
#include "reports/engine/csv_writer.h"
#include "reports/engine/memory_row_source.h"
#include "reports/engine/report_csv.h"
#include "reports/engine/report_error.h"

#include "csv_reading.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace reports;
using data::FieldType;
using data::Value;

namespace {

// One cell's expected text under one locale. Where a case puts 2 after the value, the expected
// text has two decimals.
struct CellCase {
    const char* name;
    const char* locale;
    TableCell cell;
    QString written;
};

// The same day prints as 03.11.2009 under ru_RU and as 11/3/09 under en_US.
const QDate kDay(2009, 11, 3);

} // namespace

TEST(CsvWriter, WritesEachCellForTheSpreadsheet) {
    const std::vector<CellCase> cases = {
        {"empty", "ru_RU", {}, ""},
        {"plain text", "ru_RU", {Value::text("Массаж")}, "Массаж"},
        {"text with the separator", "ru_RU", {Value::text("Душ; струя")}, "\"Душ; струя\""},
        {"text with quotes", "ru_RU", {Value::text("Душ \"Шарко\"")}, "\"Душ \"\"Шарко\"\"\""},
        {"text with a line feed", "ru_RU", {Value::text("две\nстроки")}, "\"две\nстроки\""},
        {"text with a carriage return", "ru_RU", {Value::text("a\rb")}, "\"a\rb\""},
        {"a comma needs no quotes", "ru_RU", {Value::text("Иванов, И.")}, "Иванов, И."},
        {"formula", "ru_RU", {Value::text("=1+2")}, "'=1+2"},
        {"formula quoted after the guard",
         "ru_RU",
         {Value::text("=HYPERLINK(\"http://x\";\"Петрова\")")},
         "\"'=HYPERLINK(\"\"http://x\"\";\"\"Петрова\"\")\""},
        {"plus", "ru_RU", {Value::text("+7 999 000")}, "'+7 999 000"},
        {"minus", "ru_RU", {Value::text("-1")}, "'-1"},
        {"at", "ru_RU", {Value::text("@SUM(A1)")}, "'@SUM(A1)"},
        {"tab", "ru_RU", {Value::text("\t=1")}, "'\t=1"},
        {"sign inside the text", "ru_RU", {Value::text("a=b-c")}, "a=b-c"},
        {"money", "ru_RU", {Value::real(1234.5), 2}, "1234,50"},
        {"money en", "en_US", {Value::real(1234.5), 2}, "1234.50"},
        {"negative money is a number, not a formula", "ru_RU", {Value::real(-5.5), 2}, "-5,50"},
        {"whole money", "ru_RU", {Value::integer(7), 2}, "7,00"},
        {"count", "ru_RU", {Value::integer(1234567)}, "1234567"},
        {"general number", "ru_RU", {Value::real(250.5)}, "250,5"},
        {"general number en", "en_US", {Value::real(250.5)}, "250.5"},
        {"day", "ru_RU", {Value::date(kDay)}, "03.11.2009"},
        {"day en", "en_US", {Value::date(kDay)}, "11/3/09"},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer is never opened, since these cases only compare the text cellText returns.
        QBuffer unused;
        // The locale sets the decimal separator and the date form, so 1234.5 with two decimals is
        // 1234,50 under ru_RU and 1234.50 under en_US.
        const CsvWriter writer(unused, QLocale(QString::fromLatin1(c.locale)));
        EXPECT_EQ(writer.cellText(c.cell), c.written);
    }
}

TEST(CsvWriter, StartsWithAByteOrderMarkAndEndsEveryRowWithCrLf) {
    QBuffer buffer;
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    CsvWriter writer(buffer, QLocale(QStringLiteral("ru_RU")));
    ASSERT_TRUE(writer.writeRow({{Value::text("Наименование")}, {Value::text("Цена")}}));
    ASSERT_TRUE(writer.writeRow({{Value::text("Душ; струя")}, {Value::real(60), 2}}));
    // A row of two empty cells comes out as the separator alone followed by CRLF.
    ASSERT_TRUE(writer.writeRow({{}, {}}));
    // The byte-order mark appears once, before the first row, and not again per row.
    EXPECT_EQ(buffer.data(), QByteArray("\xEF\xBB\xBF"
                                        "Наименование;Цена\r\n"
                                        "\"Душ; струя\";60,00\r\n"
                                        ";\r\n"));
}

namespace {

// Rows that fail after a number of them, as a connection lost mid-read does.
class FailingRows : public MemoryRowSource {
public:
    // next throws when reads() plus one equals failAt. The tests pass 0 and -1 where they want no
    // failure from the rows.
    FailingRows(int rows, int failAt)
        : MemoryRowSource({{"Naim", FieldType::String}, {"Cena_v", FieldType::Float, 0, true}}),
          m_failAt(failAt) {
        // Each row is a numbered procedure name with a price of 100.
        for (int i = 0; i < rows; ++i)
            append({Value::text(QStringLiteral("Процедура %1").arg(i)), Value::real(100)});
    }
    void next() override {
        if (reads() + 1 == m_failAt)
            throw std::runtime_error("связь с базой данных потеряна");
        MemoryRowSource::next();
    }

private:
    int m_failAt;
};

// A column header of two fixed texts, a detail band printing Naim and Cena_v, and a summary with a
// label and a SUM(Cena_v) total. Read back from three rows, the file has six rows: the header,
// three details, the label row and the sum row.
ReportTemplate listing() {
    ReportTemplate t;
    t.bands = {
        {"Head",
         BandKind::ColumnHeader,
         30,
         {},
         {},
         {},
         {ReportItem::text("Name", 50, 0, arial(6), "Наименование"),
          ReportItem::text("Price", 1500, 0, arial(6), "Цена")}},
        {"Line",
         BandKind::Detail,
         30,
         {},
         {},
         {},
         {ReportItem::field("Name", 50, 0, arial(6), "Naim"),
          ReportItem::field("Price", 1500, 0, arial(6), "Cena_v")}},
        {"Total",
         BandKind::Summary,
         50,
         {},
         {},
         {},
         {ReportItem::text("Label", 1300, 0, arial(8), "Всего:"),
          ReportItem::total("Sum", 1500, 0, arial(8), "SUM(Cena_v)", "0.00 руб")}},
    };
    return t;
}

} // namespace

// Nothing is written in part: a folder that is not there or not a folder
// says so in Russian, and rows that fail midway leave an earlier file as it
// was and no temporary file beside it.
TEST(ReportCsvFile, AFailedWriteLeavesNoPartialFile) {
    QTemporaryDir dir;
    const QString earlier = dir.filePath("отчёт.csv");
    {
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the table of an earlier run");
        QFile plain(dir.filePath("записка.txt"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    // Hidden entries are listed too, so a leftover temporary file of any name changes this list.
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);

    struct Case {
        const char* name;
        int failAt;
        QString target;
        QString message; // empty: the rows' own error passes through
    };
    // The first two cases fail on the target's folder, either missing or a plain file. The third
    // aims at the earlier file and throws at row 5000 of 10000.
    const std::vector<Case> cases = {
        {"folder missing", 0, dir.filePath("нет/отчёт.csv"),
         "Не удалось записать файл «" + dir.filePath("нет/отчёт.csv") + "»: папки «" +
             dir.filePath("нет") + "» нет"},
        {"not a folder", 0, dir.filePath("записка.txt/отчёт.csv"),
         "Не удалось записать файл «" + dir.filePath("записка.txt/отчёт.csv") + "»: «" +
             dir.filePath("записка.txt") + "» — не папка"},
        {"rows fail midway", 5000, earlier, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FailingRows rows(10000, c.failAt);
        const ReportTemplate report = listing();
        try {
            exportCsv(report, rows, c.target);
            // Returning normally means exportCsv wrote a file, which no case allows.
            ADD_FAILURE() << "written";
        } catch (const ReportError& e) {
            EXPECT_EQ(e.message(), c.message);
        } catch (const std::runtime_error& e) {
            EXPECT_TRUE(c.message.isEmpty()) << e.what();
            EXPECT_STREQ(e.what(), "связь с базой данных потеряна");
        }
        // Every case must leave the folder listing exactly as it was: no new, temporary or missing
        // entry.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
        QFile file(earlier);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // This holds even when the rows fail midway while writing to this very file.
        EXPECT_EQ(file.readAll(), "the table of an earlier run");
    }
}

TEST(ReportCsvFile, ANewFileIsTheOwnersAloneAndADatabaseIsNeverWrittenOver) {
    QTemporaryDir dir;
    FailingRows rows(3, -1);
    const ReportTemplate report = listing();

    const QString name = dir.filePath("отчёт.csv");
    // With failAt -1 all three rows are read, and exportCsv reports 3.
    EXPECT_EQ(exportCsv(report, rows, name), 3);
    const QFileDevice::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // No read or write bit for group or others may be set on the new file.
    EXPECT_EQ(QFileInfo(name).permissions() & others, QFileDevice::Permissions());
    const std::vector<QStringList> table = readCsv(name);
    ASSERT_EQ(table.size(), 6u);
    EXPECT_EQ(table.front(), QStringList({"Наименование", "Цена"}));
    EXPECT_EQ(table[4], QStringList({"", "Всего:"}));
    // The total is 3 × 100 = 300, with two decimals in the default locale.
    EXPECT_EQ(table[5], QStringList({"", QLocale().toString(300.0, 'f', 2)}));

    const QString database = dir.filePath("tarnex.sqlite");
    {
        QFile file(database);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The explicit length 26 keeps the embedded NUL and the bytes after it in the file.
        file.write(QByteArray("SQLite format 3\0 and pages", 26));
    }
    EXPECT_THROW(exportCsv(report, rows, database), ReportError);
    QFile file(database);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("SQLite format 3"));
}
