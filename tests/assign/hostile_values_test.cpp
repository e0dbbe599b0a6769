// Hostile values through the whole program: what the user types into the
// edit boxes and grids, and what another program stored in the file, as
// the grids, the edit boxes, the drop-downs, the reports and the CSV show
// it. Each value is kept exactly and shown back, or refused with a message;
// nothing is written back unless the user changed it.
#include "clinic_window.h"

#include "support/typing.h"

#include "controls/db_edit.h"
#include "controls/db_grid.h"
#include "controls/db_lookup_combo_box.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/display_text.h"
#include "pricelist/price_list_editor.h"
#include "reports/csv_reading.h"
#include "reports/document_texts.h"
#include "reports/preview/preview_window.h"
#include "reports/templates/card_statement.h"
#include "reports/templates/period_listings.h"
#include "reports/templates/period_summaries.h"

#include <QApplication>
#include <QClipboard>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

using Button = controls::DBNavigator::Button;

namespace {

QString money(double v) {
    return data::display::currency(v);
}

// Readable in failure messages: control characters and U+FFFD by code.
std::string visible(const QString& text) {
    QString out;
    for (const QChar c : text)
        out += c.unicode() < 0x20 || c == QChar::ReplacementCharacter
                   ? QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'))
                   : QString(c);
    return out.toStdString();
}

// What a grid's column shows, row after row.
QStringList columnTexts(const controls::DBGrid* grid, int column) {
    QStringList texts;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        texts << grid->cellText(row, column);
    return texts;
}

// The grids' columns.
enum MainColumn { NaimColumn, DayColumn, PriceColumn, ChildrensPriceColumn };
enum PriceListColumn { NomColumn, ItemColumn, ItemPriceColumn };

// The program's windows and reports over a database file of the test's
// own, and what the file holds, read by a connection of the test's own.
class Desk {
public:
    explicit Desk(const QStringList& rows) : m_clinic(rows) {}
    ~Desk() { reports::PreviewWindow::closeAll(); }

    ClinicWindow& clinic() { return m_clinic; }
    TForm1* form() { return m_clinic.form(); }
    TForm8* priceList() { return &m_priceList; }
    const QStringList& errors() const { return m_clinic.errors(); }

    // The stored value a query selects, as "text:…" (byte for byte),
    // "real:…" (the shortest digits that read back as the same double),
    // "integer:…" or "null".
    QString stored(const QString& sql) const {
        const auto db = database();
        data::Statement s(*db, QStringLiteral("SELECT typeof(v), hex(v), v FROM (%1)").arg(sql));
        if (!s.step())
            return QStringLiteral("<no row>");
        const QString type = s.column(0, data::FieldType::String).asText();
        if (type == QLatin1String("text"))
            return QStringLiteral("text:") +
                   QString::fromUtf8(QByteArray::fromHex(
                       s.column(1, data::FieldType::String).asText().toLatin1()));
        if (type == QLatin1String("real"))
            return QStringLiteral("real:") +
                   QString::number(s.rawColumn(2).asFloat(), 'g', QLocale::FloatingPointShortest);
        if (type == QLatin1String("null"))
            return type;
        return type + u':' + s.rawColumn(2).toText();
    }

    // Every stored cell of the clinic's tables, byte for byte.
    QStringList snapshot() const {
        QStringList cells;
        auto db = database();
        for (const QString& table : data::clinic::tableNames()) {
            QStringList columns;
            for (const data::FieldDef& f : db->table(table).fields)
                columns << QStringLiteral("typeof(%1) || ':' || CASE typeof(%1) WHEN 'real' THEN "
                                          "printf('%!.17g', %1) ELSE hex(%1) END")
                               .arg(f.name);
            data::Statement s(*db,
                              QStringLiteral("SELECT rowid || ' ' || %1 FROM %2 ORDER BY rowid")
                                  .arg(columns.join(QStringLiteral(" || ' ' || ")), table));
            while (s.step())
                cells << table + u' ' + s.column(0, data::FieldType::String).asText();
        }
        return cells;
    }

    QStringList integrityProblems() const {
        auto db = database();
        return data::clinic::check(*db);
    }

    // What the card statement of the card shown and the listings and
    // summary of every day print, page after page, and what their CSV
    // files hold, cell after cell.
    QStringList printed() {
        QStringList texts;
        for (ClinicReport* report : openReports())
            for (const QString& t : allTexts(report->build()))
                texts << t;
        return texts;
    }
    QStringList csvCells() {
        QStringList cells;
        QTemporaryDir dir;
        int n = 0;
        for (ClinicReport* report : openReports()) {
            const QString file = dir.filePath(QStringLiteral("%1.csv").arg(++n));
            report->exportCsv(file);
            for (const QStringList& row : readCsv(file))
                cells << row;
        }
        return cells;
    }

    // The items the adult drop-down lists.
    QStringList dropDownItems() {
        controls::DBLookupComboBox* combo = form()->DBLookupComboBox1;
        m_clinic.openList(combo);
        QStringList items;
        const QAbstractItemModel* model = combo->listView()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            items << model->index(row, 0).data().toString();
        combo->closeList(false);
        return items;
    }

    // Shows the price list editor with its grid on a cell.
    void showPriceList(int row, int column) {
        m_priceList.show();
        m_priceList.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&m_priceList));
        m_priceList.DBGrid1->setCurrentIndex(m_priceList.DBGrid1->model()->index(row, column));
    }
    // Closing the editor posts its pending row.
    void closePriceList() { EXPECT_TRUE(m_priceList.close()); }

private:
    std::shared_ptr<data::Database> database() const {
        return data::Database::openFile(m_clinic.form()->Table1->database()->path());
    }
    std::vector<ClinicReport*> openReports() {
        m_statement.openFor(form()->cardNumberText());
        const QDate first(1900, 1, 1);
        const QDate last(9999, 12, 31);
        m_listing.openFor(first, last);
        m_summary.openFor(first, last);
        return {&m_statement, &m_listing, &m_summary};
    }

    ClinicWindow m_clinic;
    TForm8 m_priceList;
    TQuickReport2 m_statement;
    TQuickReport3 m_listing;
    TQuickReport9 m_summary;
};

// Types into the focused control key by key, or pastes from the clipboard
// as Ctrl+V does.
enum class How { Keys, Paste };

void enter(QWidget* target, How how, const QString& text) {
    if (how == How::Keys) {
        typeText(target, text);
        return;
    }
    QApplication::clipboard()->setText(text);
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
}

// The control with the focus, else the window.
QWidget* focused(QWidget* window) {
    return QApplication::focusWidget() ? QApplication::focusWidget() : window;
}

void pressEnter(QWidget* target) {
    QTest::keyClick(target, Qt::Key_Return);
    // A grid's cell editor hands its text over once the key has been handled.
    QCoreApplication::processEvents();
}

} // namespace

// ------------------------------------------------------ what the user types

namespace {

// Where a value is typed, and so what shows it back.
enum class Field {
    CardNumber, // the card's number box; the pick, the totals and the statement follow it
    CardName,   // the card's name box; the statement and the listing print it
    ItemName,   // a name in the price list grid, then picked into an assignment
    ItemPrice,  // an adult price in the price list grid, then picked
    Day,        // the day of an assignment in the main grid
};

struct Typed {
    std::string name;
    Field field;
    How how;
    QString text;
    // Refused: the message shown, and nothing stored. Else empty.
    QString error;
    // Kept: the stored value (see Desk::stored), the text the boxes, grids,
    // drop-down and pages show, the CSV's cell and the adult total.
    QString stored;
    QString shown;
    QString csv;
    QString total;
};

void PrintTo(const Typed& c, std::ostream* os) {
    *os << c.name;
}

// Card 1024 with one adult "Массаж" on 10.11.2009; the price list's
// "Массаж" at 300 (children's 200).
const QStringList kTypedRows = {
    QStringLiteral("INSERT INTO fam VALUES (1024, 'Иванов И. И.')"),
    QStringLiteral("INSERT INTO proc VALUES (1, 'Массаж', 300, 200, 'p')"),
    QStringLiteral("INSERT INTO procd VALUES ('Массаж')"),
    QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) VALUES "
                   "(1024, 'Массаж', '2009-11-10', 300, NULL, 'p')"),
};

QString storedSql(Field f) {
    switch (f) {
    case Field::CardNumber:
        return QStringLiteral("SELECT N_kurs AS v FROM fam");
    case Field::CardName:
        return QStringLiteral("SELECT Fio AS v FROM fam");
    case Field::ItemName:
        return QStringLiteral("SELECT Naim AS v FROM proc");
    case Field::ItemPrice:
        return QStringLiteral("SELECT Cena_v AS v FROM proc");
    case Field::Day:
        return QStringLiteral("SELECT Date_p AS v FROM oper");
    }
    return {};
}

class TypedValues : public testing::TestWithParam<Typed> {
protected:
    Desk desk{kTypedRows};
    TForm1* form = desk.form();

    // Enters the text where the user types it and finishes the row.
    void type(const Typed& c) {
        switch (c.field) {
        case Field::CardNumber:
        case Field::CardName: {
            controls::DBEdit* box = c.field == Field::CardNumber ? form->DBEdit1 : form->DBEdit2;
            box->setFocus();
            box->selectAll();
            if (c.text.isEmpty())
                QTest::keyClick(box, Qt::Key_Delete);
            else
                enter(box, c.how, c.text);
            desk.clinic().press(form->DBNavigator1, Button::Post);
            break;
        }
        case Field::ItemName:
        case Field::ItemPrice: {
            desk.showPriceList(0, c.field == Field::ItemName ? ItemColumn : ItemPriceColumn);
            controls::DBGrid* grid = desk.priceList()->DBGrid1;
            // The first key opens the cell's editor with the key's text.
            enter(grid, How::Keys, c.text.isEmpty() ? QStringLiteral("x") : c.text);
            if (c.text.isEmpty())
                QTest::keyClick(focused(form), Qt::Key_Backspace);
            pressEnter(focused(form));
            if (!c.error.isEmpty())
                QTest::keyClick(grid, Qt::Key_Escape); // the user gives up
            desk.closePriceList();
            break;
        }
        case Field::Day: {
            controls::DBGrid* grid = form->DBGrid1;
            grid->setFocus();
            grid->setCurrentIndex(grid->model()->index(0, DayColumn));
            enter(grid, How::Keys, c.text.isEmpty() ? QStringLiteral("x") : c.text);
            if (c.text.isEmpty())
                QTest::keyClick(focused(form), Qt::Key_Backspace);
            pressEnter(focused(form));
            desk.clinic().press(form->DBNavigator2, Button::Post);
            break;
        }
        }
    }

    // Gives up the row after a refusal, as the user does.
    void giveUp(const Typed& c) {
        if (c.field == Field::CardNumber || c.field == Field::CardName) {
            QTest::keyClick(focused(form), Qt::Key_Escape);
            desk.clinic().press(form->DBNavigator1, Button::Cancel);
        } else if (c.field == Field::Day) {
            QTest::keyClick(focused(form), Qt::Key_Escape);
            desk.clinic().press(form->DBNavigator2, Button::Cancel);
        }
    }

    // The value as each place shows it back.
    void expectShownEverywhere(const Typed& c) {
        const auto expectPrinted = [&](const QString& text) {
            if (text.isEmpty())
                return;
            EXPECT_TRUE(desk.printed().contains(text)) << visible(text);
        };
        const auto expectInCsv = [&](const QString& cell) {
            if (cell.isEmpty())
                return;
            EXPECT_TRUE(desk.csvCells().contains(cell)) << visible(cell);
        };
        switch (c.field) {
        case Field::CardNumber:
            EXPECT_EQ(form->DBEdit1->text(), c.shown);
            // The card takes an assignment under that number, counted in its
            // total and on its statement.
            desk.clinic().pick(form->DBLookupComboBox1, QStringLiteral("Массаж"));
            EXPECT_EQ(
                desk.stored(QStringLiteral(
                    "SELECT count(*) AS v FROM oper WHERE N_kurs = (SELECT N_kurs FROM fam)")),
                QStringLiteral("integer:1"));
            EXPECT_TRUE(columnTexts(form->DBGrid1, NaimColumn).contains(QStringLiteral("Массаж")));
            EXPECT_EQ(form->DBEdit3->text(), c.total);
            expectPrinted(c.shown);
            expectInCsv(QStringLiteral("Массаж"));
            break;
        case Field::CardName:
            EXPECT_EQ(form->DBEdit2->text(), c.shown);
            expectPrinted(c.shown);
            expectInCsv(c.csv);
            break;
        case Field::ItemName:
        case Field::ItemPrice: {
            const int column = c.field == Field::ItemName ? ItemColumn : ItemPriceColumn;
            EXPECT_EQ(desk.priceList()->DBGrid1->cellText(0, column), c.shown);
            // The drop-down lists the name; picked, it replaces the card's
            // assignment, which the grid then shows above the next new row.
            const QString item = desk.priceList()->DBGrid1->cellText(0, ItemColumn);
            EXPECT_TRUE(desk.dropDownItems().contains(item)) << visible(item);
            desk.clinic().pick(form->DBLookupComboBox1, item);
            if (c.field == Field::ItemName) {
                EXPECT_EQ(desk.stored(QStringLiteral("SELECT Naim AS v FROM oper")), c.stored);
                EXPECT_EQ(columnTexts(form->DBGrid1, NaimColumn),
                          (QStringList{QString(), c.shown}));
            } else {
                EXPECT_EQ(desk.stored(QStringLiteral("SELECT Cena_v AS v FROM oper")), c.stored);
                EXPECT_EQ(columnTexts(form->DBGrid1, PriceColumn),
                          (QStringList{QString(), c.shown}));
            }
            EXPECT_EQ(form->DBEdit3->text(), c.total);
            expectPrinted(c.shown);
            expectInCsv(c.csv);
            break;
        }
        case Field::Day:
            EXPECT_EQ(form->DBGrid1->cellText(0, DayColumn), c.shown);
            expectPrinted(c.shown);
            expectInCsv(c.csv);
            break;
        }
    }
};

TEST_P(TypedValues, AreKeptAndShownExactlyOrRefusedWithAMessage) {
    const Typed& c = GetParam();
    const QString before = desk.stored(storedSql(c.field));
    type(c);
    if (!c.error.isEmpty()) {
        EXPECT_EQ(desk.errors(), QStringList{c.error});
        giveUp(c);
        EXPECT_EQ(desk.stored(storedSql(c.field)), before) << "nothing stored";
        return;
    }
    EXPECT_EQ(desk.errors(), QStringList());
    EXPECT_EQ(desk.stored(storedSql(c.field)), c.stored);
    expectShownEverywhere(c);
    EXPECT_EQ(desk.errors(), QStringList());
    EXPECT_EQ(desk.integrityProblems(), QStringList());
}

std::vector<Typed> typedCases() {
    const QString name25 = QStringLiteral("Александрова-Петрищева А.");
    const QString item35 = QStringLiteral("Ванна жемчужная с морской солью 35л");
    // 25 characters, one of them beyond the first 65536: 26 UTF-16 units.
    const QString astral25 =
        QStringLiteral("Тимофеева-Ковальчук Ю. ") + QString::fromUcs4(U"\U0002000B") + u'.';
    const QString stressed = QStringLiteral("Ива\u0301нов Йо\u0308рг");
    const QString rtl = QStringLiteral("Коэн כהן عبد الله");
    const QString quotes = QStringLiteral("О'Нил\"; DROP TABLE fam;--");
    const QString itemQuotes = QStringLiteral("Душ \"Шарко\"; 'хвойная' 100%_\\");
    const QString nul = QStringLiteral("Пётр") + QChar(0) + QStringLiteral("Иванов");
    const QString kept = QStringLiteral("text:Иванов И. И.");
    const auto text = [](const QString& t) { return QStringLiteral("text:") + t; };
    return {
        // The card's number.
        {"number_1e300",
         Field::CardNumber,
         How::Keys,
         "1e300",
         {},
         "real:1e+300",
         "1E+300",
         {},
         money(300)},
        {"number_minus_zero_with_a_true_minus",
         Field::CardNumber,
         How::Keys,
         "\u22120",
         {},
         "real:0",
         "0",
         {},
         money(300)},
        {"number_12_comma_5",
         Field::CardNumber,
         How::Keys,
         "12,5",
         {},
         "real:12.5",
         "12,5",
         {},
         money(300)},
        {"number_12_point_5",
         Field::CardNumber,
         How::Keys,
         "12.5",
         {},
         "real:12.5",
         "12,5",
         {},
         money(300)},
        {"number_beyond_a_double",
         Field::CardNumber,
         How::Keys,
         "1e400",
         "«1e400» не является числом.",
         {},
         {},
         {},
         {}},
        {"number_nan",
         Field::CardNumber,
         How::Keys,
         "NaN",
         "«NaN» не является числом.",
         {},
         {},
         {},
         {}},
        // The card's name: 25 characters at most.
        {"name_empty", Field::CardName, How::Keys, "", {}, "null", "", "", {}},
        {"name_of_25", Field::CardName, How::Keys, name25, {}, text(name25), name25, name25, {}},
        {"name_of_26_typed_stops_at_25",
         Field::CardName,
         How::Keys,
         name25 + u'Х',
         {},
         text(name25),
         name25,
         name25,
         {}},
        {"name_of_26_pasted_is_refused_whole",
         Field::CardName,
         How::Paste,
         name25 + u'Х',
         {},
         kept,
         "Иванов И. И.",
         "Иванов И. И.",
         {}},
        {"name_of_25_beyond_the_first_65536",
         Field::CardName,
         How::Paste,
         astral25,
         {},
         text(astral25),
         astral25,
         astral25,
         {}},
        {"name_with_combining_marks",
         Field::CardName,
         How::Keys,
         stressed,
         {},
         text(stressed),
         stressed,
         stressed,
         {}},
        {"name_right_to_left", Field::CardName, How::Paste, rtl, {}, text(rtl), rtl, rtl, {}},
        {"name_with_quotes_and_sql",
         Field::CardName,
         How::Keys,
         quotes,
         {},
         text(quotes),
         quotes,
         quotes,
         {}},
        {"name_like_a_formula",
         Field::CardName,
         How::Keys,
         "=1+2 Петров",
         {},
         text("=1+2 Петров"),
         "=1+2 Петров",
         "'=1+2 Петров",
         {}},
        {"name_with_a_nul_pasted",
         Field::CardName,
         How::Paste,
         nul,
         "Значение поля «Fio» содержит нулевой символ (код 0): такое значение не записывается.",
         {},
         {},
         {},
         {}},
        // A name in the price list, picked into an assignment: 35 characters.
        {"item_of_35",
         Field::ItemName,
         How::Keys,
         item35,
         {},
         text(item35),
         item35,
         item35,
         money(300)},
        {"item_of_36_typed_stops_at_35",
         Field::ItemName,
         How::Keys,
         item35 + u'ь',
         {},
         text(item35),
         item35,
         item35,
         money(300)},
        {"item_with_quotes_and_sql",
         Field::ItemName,
         How::Keys,
         itemQuotes,
         {},
         text(itemQuotes),
         itemQuotes,
         itemQuotes,
         money(300)},
        {"item_like_a_negative_number",
         Field::ItemName,
         How::Keys,
         "-Массаж",
         {},
         text("-Массаж"),
         "-Массаж",
         "'-Массаж",
         money(300)},
        {"item_right_to_left",
         Field::ItemName,
         How::Keys,
         "מסאז' Массаж",
         {},
         text("מסאז' Массаж"),
         "מסאז' Массаж",
         "מסאז' Массаж",
         money(300)},
        // An adult price in the price list, picked into an assignment.
        {"price_zero", Field::ItemPrice, How::Keys, "0", {}, "real:0", money(0), "0,00", money(0)},
        {"price_negative",
         Field::ItemPrice,
         How::Keys,
         "-150",
         {},
         "real:-150",
         money(-150),
         "-150,00",
         money(-150)},
        {"price_1e15",
         Field::ItemPrice,
         How::Keys,
         "1e15",
         {},
         "real:1e+15",
         money(1e15),
         "1000000000000000,00",
         money(1e15)},
        {"price_with_kopeck_fractions",
         Field::ItemPrice,
         How::Keys,
         "12,345",
         {},
         "real:12.345",
         money(12.345),
         "12,35",
         money(12.345)},
        {"price_empty", Field::ItemPrice, How::Keys, "", {}, "null", "", "", ""},
        {"price_nan",
         Field::ItemPrice,
         How::Keys,
         "NaN",
         "«NaN» не является числом.",
         {},
         {},
         {},
         {}},
        {"price_infinite",
         Field::ItemPrice,
         How::Keys,
         "1e400",
         "«1e400» не является числом.",
         {},
         {},
         {},
         {}},
        // The day of an assignment.
        {"day_29_february_of_a_leap_year",
         Field::Day,
         How::Keys,
         "29.02.2024",
         {},
         "text:2024-02-29",
         "29.02.2024",
         "29.02.2024",
         {}},
        {"day_29_february_of_another_year",
         Field::Day,
         How::Keys,
         "29.02.2023",
         "«29.02.2023» не является датой.",
         {},
         {},
         {},
         {}},
        {"day_in_1900",
         Field::Day,
         How::Keys,
         "01.01.1900",
         {},
         "text:1900-01-01",
         "01.01.1900",
         "01.01.1900",
         {}},
        {"day_in_9999",
         Field::Day,
         How::Keys,
         "31.12.9999",
         {},
         "text:9999-12-31",
         "31.12.9999",
         "31.12.9999",
         {}},
        {"day_after_9999",
         Field::Day,
         How::Keys,
         "01.01.10000",
         "«01.01.10000» не является датой.",
         {},
         {},
         {},
         {}},
        {"day_empty", Field::Day, How::Keys, "", {}, "null", "", "", {}},
    };
}

INSTANTIATE_TEST_SUITE_P(, TypedValues, testing::ValuesIn(typedCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace

// ------------------------------------------- what another program stored

namespace {

// What the user then does with the first card.
enum class Action {
    EditNumber, // types a new card number
    EditName,   // types a new name
    EditDay,    // types a day into the first assignment
    EditPrice,  // types a price into the first assignment
    Pick,       // picks an item of the price list for the card
};

struct StoredCase {
    std::string name;
    // Rows for the first card (and anything else the case needs), stored
    // before the desk's other rows.
    QStringList sql;
    // How the window shows the first card: its number, name, assignments
    // ("name|day|price|children's price" each) and adult total.
    QString number;
    QString fio;
    QStringList grid;
    QString total;
    // Among the items the adult drop-down lists; among the texts the
    // reports print; among the cells of their CSV files.
    QStringList items;
    QStringList printed;
    QStringList csv;
    // What the integrity check finds.
    QStringList problems;
    // The user's action, and the message it gets (none: it is stored).
    Action action;
    QString input;
    QString error;
    // The stored value the case is about: the action leaves it as it was.
    QString kept;
};

void PrintTo(const StoredCase& c, std::ostream* os) {
    *os << c.name;
}

// The price list's "Массаж" and a second card with its own assignment.
const QStringList kOtherRows = {
    QStringLiteral("INSERT INTO proc VALUES (1, 'Массаж', 300, 200, 'p')"),
    QStringLiteral("INSERT INTO procd VALUES ('Массаж')"),
    QStringLiteral("INSERT INTO fam VALUES (2048, 'Петров П. П.')"),
    QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) VALUES "
                   "(2048, 'Ванна', '2009-11-05', 100, NULL, 'p')"),
};

QStringList gridRows(const controls::DBGrid* grid) {
    QStringList rows;
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < grid->model()->columnCount(); ++column)
            cells << grid->cellText(row, column);
        rows << cells.join(u'|');
    }
    return rows;
}

class StoredValues : public testing::TestWithParam<StoredCase> {
protected:
    Desk desk{GetParam().sql + kOtherRows};
    TForm1* form = desk.form();

    void act(const StoredCase& c) {
        switch (c.action) {
        case Action::EditNumber:
        case Action::EditName: {
            controls::DBEdit* box = c.action == Action::EditNumber ? form->DBEdit1 : form->DBEdit2;
            box->setFocus();
            box->selectAll();
            typeText(box, c.input);
            desk.clinic().press(form->DBNavigator1, Button::Post);
            break;
        }
        case Action::EditDay:
        case Action::EditPrice: {
            controls::DBGrid* grid = form->DBGrid1;
            grid->setFocus();
            grid->setCurrentIndex(
                grid->model()->index(0, c.action == Action::EditDay ? DayColumn : PriceColumn));
            typeText(grid, c.input);
            pressEnter(focused(form));
            desk.clinic().press(form->DBNavigator2, Button::Post);
            break;
        }
        case Action::Pick:
            desk.clinic().pick(form->DBLookupComboBox1, c.input);
            break;
        }
    }

    void giveUp(const StoredCase& c) {
        if (c.action == Action::Pick)
            return;
        QTest::keyClick(focused(form), Qt::Key_Escape);
        desk.clinic().press(c.action == Action::EditNumber || c.action == Action::EditName
                                ? form->DBNavigator1
                                : form->DBNavigator2,
                            Button::Cancel);
    }

    // Looks at everything without changing anything, as a user browsing
    // does: every card, every assignment, the price list.
    void browse() {
        for (int i = 0; i < 3; ++i) {
            desk.clinic().press(form->DBNavigator2, Button::Next);
            desk.clinic().press(form->DBNavigator1, Button::Next);
        }
        desk.clinic().press(form->DBNavigator1, Button::First);
        desk.clinic().press(form->DBNavigator2, Button::Last);
        desk.clinic().press(form->DBNavigator2, Button::First);
        desk.showPriceList(0, ItemPriceColumn);
        QTest::keyClick(desk.priceList()->DBGrid1, Qt::Key_Down);
        desk.closePriceList();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form));
    }
};

TEST_P(StoredValues, AreShownAsStoredAndNeverWrittenBackUnasked) {
    const StoredCase& c = GetParam();
    // The totals show once the user moves to the card.
    desk.clinic().press(form->DBNavigator1, Button::Next);
    desk.clinic().press(form->DBNavigator1, Button::First);
    EXPECT_EQ(form->DBEdit1->text(), c.number);
    EXPECT_EQ(visible(form->DBEdit2->text()), visible(c.fio));
    EXPECT_EQ(gridRows(form->DBGrid1), c.grid);
    EXPECT_EQ(form->DBEdit3->text(), c.total);
    const QStringList items = desk.dropDownItems();
    for (const QString& item : c.items)
        EXPECT_TRUE(items.contains(item)) << visible(item);
    const QStringList printed = desk.printed();
    for (const QString& text : c.printed)
        EXPECT_TRUE(printed.contains(text)) << visible(text);
    const QStringList cells = desk.csvCells();
    for (const QString& cell : c.csv)
        EXPECT_TRUE(cells.contains(cell)) << visible(cell);
    EXPECT_EQ(desk.integrityProblems(), c.problems);
    EXPECT_EQ(desk.errors(), QStringList());

    const QStringList stored = desk.snapshot();
    browse();
    EXPECT_EQ(desk.errors(), QStringList());
    EXPECT_EQ(desk.snapshot(), stored) << "looking wrote nothing";

    const QString kept = desk.stored(c.kept);
    act(c);
    EXPECT_EQ(desk.errors(), c.error.isEmpty() ? QStringList() : QStringList{c.error});
    EXPECT_EQ(desk.stored(c.kept), kept);
    if (!c.error.isEmpty()) {
        giveUp(c);
        EXPECT_EQ(desk.snapshot(), stored) << "nothing stored";
    }
}

std::vector<StoredCase> storedCases() {
    const auto assignment = [](const char* card, const char* name, const char* day,
                               const char* price) {
        return QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) "
                              "VALUES (%1, '%2', %3, %4, NULL, 'p')")
            .arg(QString::fromUtf8(card), QString::fromUtf8(name), QString::fromUtf8(day),
                 QString::fromUtf8(price));
    };
    const QString massage = assignment("1024", "Массаж", "'2009-11-10'", "300");
    const QString row300 = QStringLiteral("Массаж|10.11.2009|%1|").arg(money(300));
    const QString fio = QStringLiteral("SELECT Fio AS v FROM fam WHERE rowid = 1");
    const QString number = QStringLiteral("SELECT N_kurs AS v FROM fam WHERE rowid = 1");
    const QString price = QStringLiteral("SELECT Cena_v AS v FROM oper WHERE rowid = 1");
    const QString day = QStringLiteral("SELECT Date_p AS v FROM oper WHERE rowid = 1");
    const QString item = QStringLiteral("SELECT Naim AS v FROM proc WHERE rowid = 1");
    const QString unreadable = QString::fromUtf8(
        "Запись не сохранена: другая программа записала в неё текст не в кодировке UTF-8 (на "
        "экране на его месте знаки «\xEF\xBF\xBD»), и записать его обратно без искажений нельзя. "
        "Удалите запись и введите её заново.");
    const QString broken = QStringLiteral("Иван ") + QChar::ReplacementCharacter;
    const QString nul = QStringLiteral("Пётр") + QChar(0) + QStringLiteral("Иванов");
    const QString name26 = QStringLiteral("Александрова-Петрищева А.Б");
    const QString item36 = QStringLiteral("Лечебный массаж воротниковой зоны №1");
    const double inf = std::numeric_limits<double>::infinity();
    return {
        // The card's name.
        {"name_not_in_utf8",
         {"INSERT INTO fam VALUES (1024, CAST(x'D098D0B2D0B0D0BD20FF' AS TEXT))", massage},
         "1024",
         broken,
         {row300},
         money(300),
         {},
         {broken},
         {broken},
         {},
         Action::EditNumber,
         "2024",
         unreadable,
         fio},
        {"name_with_a_nul",
         {"INSERT INTO fam VALUES (1024, 'Пётр' || char(0) || 'Иванов')", massage},
         "1024",
         nul,
         {row300},
         money(300),
         {},
         {nul},
         {QStringLiteral("Пётр") + QChar::ReplacementCharacter + QStringLiteral("Иванов")},
         {},
         Action::EditNumber,
         "2024",
         {},
         fio},
        {"name_longer_than_its_field",
         {"PRAGMA ignore_check_constraints = ON; INSERT INTO fam VALUES (1024, '" + name26 +
              "'); PRAGMA ignore_check_constraints = OFF",
          massage},
         "1024",
         name26,
         {row300},
         money(300),
         {},
         {name26},
         {name26},
         {"целостность: CHECK constraint failed in fam"},
         Action::EditNumber,
         "2024",
         "Запись отклонена правилами таблицы: не выполнено условие «length(Fio) <= 25».",
         fio},
        {"name_with_quotes_and_sql",
         {"INSERT INTO fam VALUES (1024, 'О''Нил\"; DROP TABLE fam;--')", massage},
         "1024",
         "О'Нил\"; DROP TABLE fam;--",
         {row300},
         money(300),
         {},
         {"О'Нил\"; DROP TABLE fam;--"},
         {"О'Нил\"; DROP TABLE fam;--"},
         {},
         Action::EditNumber,
         "2024",
         {},
         fio},
        // The card's number.
        {"number_1e300",
         {"INSERT INTO fam VALUES (1e300, 'Большой Б. Б.')",
          assignment("1e300", "Массаж", "'2009-11-10'", "300")},
         "1E+300",
         "Большой Б. Б.",
         {row300},
         money(300),
         {},
         {"1E+300", "Массаж"},
         {"Массаж"},
         {},
         Action::EditName,
         "Большой",
         {},
         number},
        {"number_minus_zero",
         {"INSERT INTO fam VALUES (-0.0, 'Нулев Н. Н.')",
          assignment("-0.0", "Массаж", "'2009-11-10'", "300")},
         "0",
         "Нулев Н. Н.",
         {row300},
         money(300),
         {},
         {"0", "Массаж"},
         {"Массаж"},
         {},
         Action::EditName,
         "Нулев",
         {},
         number},
        {"number_12_5",
         {"INSERT INTO fam VALUES (12.5, 'Дробный Д. Д.')",
          assignment("12.5", "Массаж", "'2009-11-10'", "300")},
         "12,5",
         "Дробный Д. Д.",
         {row300},
         money(300),
         {},
         {"12,5", "Массаж"},
         {"Массаж"},
         {},
         Action::EditName,
         "Дробный",
         {},
         number},
        // Text in place of a number links the card to no assignments: not
        // to those of card 12, nor of 12,5.
        {"number_stored_as_text",
         {"INSERT INTO fam VALUES ('12,5', 'Текстов Т. Т.')",
          "INSERT INTO fam VALUES (12, 'Двенадцатый Д. Д.'), (12.5, 'Дробный Д. Д.')",
          assignment("12", "Ванна", "'2009-11-11'", "100"),
          assignment("12.5", "Ванна", "'2009-11-12'", "150")},
         "12,5",
         "Текстов Т. Т.",
         {},
         "",
         {},
         {},
         {},
         {},
         Action::Pick,
         "Массаж",
         "Назначение не записано: сначала введите номер карты.",
         number},
        // Prices of assignments.
        {"price_zero",
         {"INSERT INTO fam VALUES (1024, 'Иванов И. И.')",
          assignment("1024", "Массаж", "'2009-11-10'", "0")},
         "1024",
         "Иванов И. И.",
         {"Массаж|10.11.2009|" + money(0) + "|"},
         money(0),
         {},
         {money(0)},
         {"0,00"},
         {},
         Action::EditDay,
         "11.11.2009",
         {},
         price},
        {"price_negative",
         {"INSERT INTO fam VALUES (1024, 'Иванов И. И.')",
          assignment("1024", "Массаж", "'2009-11-10'", "-150"), massage},
         "1024",
         "Иванов И. И.",
         {"Массаж|10.11.2009|" + money(-150) + "|", row300},
         money(150),
         {},
         {money(-150), "150,00 руб"},
         {"-150,00", "150,00"},
         {},
         Action::EditDay,
         "11.11.2009",
         {},
         price},
        {"price_1e15",
         {"INSERT INTO fam VALUES (1024, 'Иванов И. И.')",
          assignment("1024", "Массаж", "'2009-11-10'", "1e15"),
          assignment("1024", "Массаж", "'2009-11-10'", "0.5")},
         "1024",
         "Иванов И. И.",
         {"Массаж|10.11.2009|" + money(1e15) + "|", "Массаж|10.11.2009|" + money(0.5) + "|"},
         money(1e15 + 0.5),
         {},
         {money(1e15)},
         {"1000000000000000,00", "1000000000000000,50"},
         {},
         Action::EditDay,
         "11.11.2009",
         {},
         price},
        // SQLite keeps no NaN: what another program computes as one is stored
        // as NULL, a row without a price, in no total.
        {"price_computed_as_nan",
         {"INSERT INTO fam VALUES (1024, 'Иванов И. И.')",
          assignment("1024", "Массаж", "'2009-11-10'", "9e999 - 9e999"), massage},
         "1024",
         "Иванов И. И.",
         {"Массаж|10.11.2009||", row300},
         money(300),
         {},
         {"300,00 руб"},
         {"300,00"},
         {},
         Action::EditDay,
         "11.11.2009",
         {},
         price},
        // Text in place of a price: shown as stored, and every total over it
        // says it is no number.
        {"price_stored_as_text",
         {"INSERT INTO fam VALUES (1024, 'Иванов И. И.')",
          assignment("1024", "Массаж", "'2009-11-10'", "'NaN'"), massage},
         "1024",
         "Иванов И. И.",
         {"Массаж|10.11.2009|NaN|", row300},
         "NaN",
         {},
         {"NaN", "nan руб"},
         {"NaN", "nan"},
         {},
         Action::EditDay,
         "11.11.2009",
         {},
         price},
        {"price_infinite",
         {"INSERT INTO fam VALUES (1024, 'Иванов И. И.')",
          assignment("1024", "Массаж", "'2009-11-10'", "9e999"), massage},
         "1024",
         "Иванов И. И.",
         {"Массаж|10.11.2009|" + money(inf) + "|", row300},
         money(inf),
         {},
         {money(inf), "inf руб"},
         {"inf"},
         {},
         Action::EditDay,
         "11.11.2009",
         {},
         price},
        // Days.
        {"days_at_the_edges",
         {"INSERT INTO fam VALUES (1024, 'Иванов И. И.')",
          assignment("1024", "Массаж", "'2024-02-29'", "300"),
          assignment("1024", "Массаж", "'1900-01-01'", "300"),
          assignment("1024", "Массаж", "'9999-12-31'", "300")},
         "1024",
         "Иванов И. И.",
         {"Массаж|29.02.2024|" + money(300) + "|", "Массаж|01.01.1900|" + money(300) + "|",
          "Массаж|31.12.9999|" + money(300) + "|"},
         money(900),
         {},
         {"29.02.2024", "01.01.1900", "31.12.9999"},
         {"29.02.2024", "01.01.1900", "31.12.9999"},
         {},
         Action::EditPrice,
         "100",
         {},
         day},
        // Not a day: shown as stored, where a day would show; the check
        // names them.
        {"days_that_are_no_days",
         {"INSERT INTO fam VALUES (1024, 'Иванов И. И.')",
          assignment("1024", "Массаж", "'2024-02-30'", "300"),
          assignment("1024", "Массаж", "'вчера'", "300"),
          assignment("1024", "Массаж", "20240229", "300"),
          assignment("1024", "Массаж", "'2024-02-29 10:00'", "300")},
         "1024",
         "Иванов И. И.",
         {"Массаж|2024-02-30|" + money(300) + "|", "Массаж|вчера|" + money(300) + "|",
          "Массаж|20240229|" + money(300) + "|", "Массаж|2024-02-29 10:00|" + money(300) + "|"},
         money(1200),
         {},
         {"2024-02-30", "вчера", "20240229", "2024-02-29 10:00"},
         {"2024-02-30", "вчера", "20240229", "2024-02-29 10:00"},
         {"в таблице «oper» 4 строк с неверной датой"},
         Action::EditPrice,
         "100",
         {},
         day},
        // The price list.
        {"item_not_in_utf8",
         {"INSERT INTO fam VALUES (1024, 'Иванов И. И.')", massage,
          "INSERT INTO proc VALUES (2, CAST(x'D094D183D18820FF' AS TEXT), 150, NULL, 'p')"},
         "1024",
         "Иванов И. И.",
         {row300},
         money(300),
         {QStringLiteral("Душ ") + QChar::ReplacementCharacter},
         {},
         {},
         {},
         Action::Pick,
         QStringLiteral("Душ ") + QChar::ReplacementCharacter,
         {},
         QStringLiteral("SELECT Naim AS v FROM proc WHERE rowid = 1")},
        {"item_price_stored_as_text",
         {"INSERT INTO fam VALUES (1024, 'Иванов И. И.')", massage,
          "INSERT INTO proc VALUES (2, 'Душ', 'NaN', NULL, 'p')"},
         "1024",
         "Иванов И. И.",
         {row300},
         money(300),
         {"Душ"},
         {},
         {},
         {},
         Action::Pick,
         "Душ",
         "Назначение не записано: цена «NaN» в справочнике не является числом.",
         item},
        {"item_longer_than_its_field",
         {"INSERT INTO fam VALUES (1024, 'Иванов И. И.')", massage,
          "PRAGMA ignore_check_constraints = ON; INSERT INTO proc VALUES (2, '" + item36 +
              "', 150, NULL, 'p'); PRAGMA ignore_check_constraints = OFF"},
         "1024",
         "Иванов И. И.",
         {row300},
         money(300),
         {item36},
         {},
         {},
         {"целостность: CHECK constraint failed in proc"},
         Action::Pick,
         item36,
         "Значение не помещается в поле «Naim»: в нём не более 35 символов, а введено 36.",
         item},
    };
}

INSTANTIATE_TEST_SUITE_P(, StoredValues, testing::ValuesIn(storedCases()),
                         [](const auto& info) { return info.param.name; });

} // namespace
