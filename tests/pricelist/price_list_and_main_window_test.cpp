// The price list windows as the main window reaches them: its buttons show
// them modally, and a price posted in the editor reaches the main window's
// picks only through the table.
#include "pricelist_fixture.h"

#include "app/instances.h"
#include "assign/main_window.h"
#include "controls/db_lookup_combo_box.h"
#include "pricelist/price_list_editor.h"
#include "pricelist/procedure_chooser.h"

#include <QApplication>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

class PriceListAndMainWindowTest : public PriceListWindows {
protected:
    void SetUp() override {
        PriceListWindows::SetUp();
        Form1->showFirstTime();
    }

    // Picks a name from the main window's adult drop-down into a new
    // assignment row of the current card.
    void pickAdult(const QString& name) {
        // Works through the drop-down as the user does with keys, so the pick goes through the
        // same path as a real choice and adds a row with the price the main window's list holds at
        // that moment.
        controls::DBLookupComboBox* combo = Form1->DBLookupComboBox1;
        combo->openList();
        ASSERT_TRUE(combo->isListOpen());
        QListView* list = combo->listView();
        QTest::keyClick(list, Qt::Key_Home);
        // Walks down from the first row until the highlighted text is the name. If a Down leaves
        // the row unchanged, the list's end was reached, and the ASSERT ends the helper instead of
        // looping forever on a missing name.
        while (list->currentIndex().data().toString() != name) {
            const int before = list->currentIndex().row();
            QTest::keyClick(list, Qt::Key_Down);
            ASSERT_NE(list->currentIndex().row(), before)
                << name.toStdString() << " not in the list";
        }
        QTest::keyClick(list, Qt::Key_Return);
    }
    // Reads back, through the test's own connection, the price of every stored assignment of the
    // name in Nomer order, joined by spaces. For example, the fixture's one assignment at 300 plus
    // one pick gives "300 300", and no assignments give an empty string.
    QString assignedPrices(const QString& name) {
        QStringList prices;
        data::Statement s(db(),
                          QStringLiteral("SELECT Cena_v FROM oper WHERE Naim = ?1 ORDER BY Nomer"));
        s.bind(1, data::Value::text(name));
        while (s.step())
            prices << s.rawColumn(0).toText();
        return prices.join(QLatin1Char(' '));
    }
};

struct ButtonCase {
    const char* name;
    // A pointer to member, so one test reaches either button on whatever Form1 the fixture
    // created.
    QPushButton* TForm1::*button;
    const char* caption;
    bool editor; // else the chooser
};

void PrintTo(const ButtonCase& c, std::ostream* os) {
    *os << c.name;
}

class PriceListWindowsOpenedByTheMainWindow : public PriceListAndMainWindowTest,
                                              public ::testing::WithParamInterface<ButtonCase> {};

TEST_P(PriceListWindowsOpenedByTheMainWindow, ModallyUntilTheUserClosesThem) {
    const ButtonCase& c = GetParam();
    QWidget* expected = c.editor ? static_cast<QWidget*>(Form8) : static_cast<QWidget*>(Form7);
    QPushButton* button = Form1->*c.button;
    EXPECT_EQ(button->text(), QString::fromUtf8(c.caption));
    QWidget* modal = nullptr;
    bool mainWindowBlocked = false;
    // The zero-delay timer fires only once the event loop runs, which happens inside the modal
    // loop that click() starts. There it records the active modal widget and closes it so click()
    // can return. If the window were not modal, nothing would spin the loop during the click, and
    // modal would still be null at the check below.
    QTimer::singleShot(0, [&] {
        modal = QApplication::activeModalWidget();
        // While a modal window is up, the main window is not the active one.
        mainWindowBlocked = QApplication::activeModalWidget() && !Form1->isActiveWindow();
        if (modal)
            modal->close();
    });
    button->click();
    EXPECT_EQ(modal, expected);
    EXPECT_TRUE(mainWindowBlocked);
    EXPECT_FALSE(expected->isVisible()) << "the click returns when the window is closed";
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

// The empty first argument gives the suite no prefix, and the lambda names each instance by its
// case name.
INSTANTIATE_TEST_SUITE_P(, PriceListWindowsOpenedByTheMainWindow,
                         ::testing::Values(ButtonCase{"editor_by_BitBtn6", &TForm1::BitBtn6,
                                                      "Редактировать цены и услуги", true},
                                           ButtonCase{"chooser_by_BitBtn5", &TForm1::BitBtn5,
                                                      "Выбор ", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Three cursors read "proc.DB" each on its own: the main window's price list
// takes the new price once it reads the table again, and only the picks made
// after that carry it.
TEST_F(PriceListAndMainWindowTest, APricePostedInTheEditorReachesLaterPicksOnly) {
    // Insert starts a new assignment row on the current card, which the pick then fills.
    Form1->DBNavigator2->press(controls::DBNavigator::Button::Insert);
    pickAdult(QStringLiteral("Массаж"));
    ASSERT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
    // The fixture's assignment plus this pick, both at the old price.
    ASSERT_EQ(assignedPrices(QStringLiteral("Массаж")), QStringLiteral("300 300"));

    showActive(Form8);
    // Row 0 is "Массаж" in the table's own order, and column 2 is its adult price; closing the
    // editor posts the text still in the cell's editor.
    Form8->DBGrid1->setCurrentIndex(Form8->DBGrid1->model()->index(0, 2));
    typeText(Form8->DBGrid1, QStringLiteral("320"));
    ASSERT_TRUE(Form8->close());
    ASSERT_EQ(price(QStringLiteral("Массаж")), QStringLiteral("320"));

    // Until it reads the table again, Table3 still holds the 300 it read when the main window
    // first showed.
    Form1->Table3->refresh();
    EXPECT_EQ(Form1->Table3->value(QStringLiteral("Cena_v")), data::Value::real(320));
    pickAdult(QStringLiteral("Массаж"));
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
    // Only the pick made after the refresh carries 320; the two stored rows keep 300.
    EXPECT_EQ(assignedPrices(QStringLiteral("Массаж")), QStringLiteral("300 300 320"))
        << "earlier assignments keep the price they were given";
    // The chooser's Table13 is a third cursor over the same table; it is checked after the editor
    // closed.
    ASSERT_TRUE(Form7->Table13->locate(QStringLiteral("Naim"),
                                       data::Value::text(QStringLiteral("Массаж"))));
    EXPECT_EQ(Form7->Table13->value(QStringLiteral("Cena_v")), data::Value::real(320));
}

} // namespace
