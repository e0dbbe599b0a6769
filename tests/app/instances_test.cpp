// Start-up in process: the single instances, what is open and shown, and
// what closing the main window does with pending rows.
#include "support/clinic_fixture.h"
#include "support/qt_printers.h"

#include "app/instances.h"
#include "assign/main_window.h"
#include "controls/error_box.h"
#include "pricelist/price_list_editor.h"
#include "pricelist/procedure_chooser.h"
#include "reports/templates/card_statement.h"
#include "reports/templates/period_listings.h"
#include "reports/templates/period_summaries.h"

#include <QApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Each test starts from a fixture database holding one card, 1024, and one price. It then creates
// all the single instances and shows the main window. Any text the error box would show is
// collected in m_errors instead.
class InstancesTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_db.addCard(1024, QStringLiteral("Петров П. П."));
        m_db.addPrice(1, QStringLiteral("Массаж"), data::Value::real(100), data::Value::real(80),
                      QStringLiteral("p"));
        // The previous handler is kept so TearDown can put it back after the instances are
        // destroyed.
        m_oldHandler = controls::ErrorBox::setHandler([this](const QString& text) { m_errors << text; });
        // Created after the fixture rows exist, so the main window's first card is the one added
        // above, as the first test checks.
        app::createInstances();
        Form1->showFirstTime();
    }
    void TearDown() override {
        app::destroyInstances();
        controls::ErrorBox::setHandler(m_oldHandler);
    }

    ClinicFixture m_db;
    QStringList m_errors;
    controls::ErrorBox::Handler m_oldHandler;
};

TEST_F(InstancesTest, OnlyTheMainWindowIsShownWithEveryCursorOpenAndEveryQueryClosed) {
    // Any visible top-level widget other than Form1 fails, reported by its class name.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) {
            EXPECT_EQ(w, Form1) << w->metaObject()->className();
        }
    }
    EXPECT_EQ(Form1->windowTitle(), QStringLiteral("Назначение процедур и услуг"));
    // Table cursors are open from start-up, while every form and report query is expected closed
    // until something opens it.
    for (data::TableCursor* c : {Form1->Table1, Form1->Table2, Form1->Table3, Form1->Table4,
                                 Form7->Table13, Form8->Table19})
        EXPECT_TRUE(c->isActive()) << c->name().toStdString();
    for (data::Query* q : {Form1->Query1, Form1->Query2, QuickReport2->Query3, QuickReport3->Query9,
                           QuickReport4->Query10, QuickReport5->Query11, QuickReport6->Query12,
                           QuickReport9->Query19, QuickReport10->Query20})
        EXPECT_FALSE(q->isOpen()) << q->Dataset::name().toStdString();
    EXPECT_EQ(Form1->Table1->value(QStringLiteral("Fio")).toText(), QStringLiteral("Петров П. П."));
}

// First, close() stores an edited card. Then, with the window shown again, close() drops an
// inserted row that was never filled, and no errors are reported along the way.
TEST_F(InstancesTest, ClosingTheMainWindowStoresAChangedCardAndDropsAnUntouchedOne) {
    Form1->Table1->edit();
    Form1->Table1->setValue(QStringLiteral("Fio"), data::Value::text(QStringLiteral("Петрова А. А.")));
    EXPECT_TRUE(Form1->close());
    EXPECT_EQ(m_db.count(QStringLiteral("SELECT count(*) FROM fam WHERE Fio = 'Петрова А. А.'")), 1);

    Form1->showFirstTime();
    Form1->Table1->insert();
    EXPECT_TRUE(Form1->close());
    // Count 1 is only the card from SetUp, now renamed; the blank insert added no row.
    EXPECT_EQ(m_db.count(QStringLiteral("SELECT count(*) FROM fam")), 1);
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(InstancesTest, ARefusedStoreOnExitIsShownAndKeepsTheWindowOpen) {
    // The trigger makes every UPDATE of fam fail with this message, so storing the edited card
    // when the window closes is refused.
    m_db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON fam "
                             "BEGIN SELECT RAISE(ABORT, 'карта закрыта для изменений'); END"));
    Form1->Table1->edit();
    Form1->Table1->setValue(QStringLiteral("Fio"), data::Value::text(QStringLiteral("Сидоров С. С.")));
    // close() returns false, the window stays shown, the error reaches the handler exactly once,
    // and the cursor stays in Edit with the change pending.
    EXPECT_FALSE(Form1->close());
    EXPECT_TRUE(Form1->isVisible());
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(m_errors.first().contains(QStringLiteral("карта закрыта для изменений")))
        << m_errors.first().toStdString();
    EXPECT_EQ(Form1->Table1->state(), data::Dataset::State::Edit);
}

// A case holds its test name, the message passed to textFor, and the text expected back.
struct FullStopCase {
    const char* name;
    const char* message;
    const char* shown;
};

// Only the name is printed, so a failing case is listed by it.
void PrintTo(const FullStopCase& c, std::ostream* os) {
    *os << c.name;
}

class ErrorBoxTextTest : public ::testing::TestWithParam<FullStopCase> {};

// Across the cases, a full stop is added after a letter, a digit or a question mark, whose codes
// lie above the point's. It is not added after a point, a closing parenthesis or a quote, and an
// empty message stays empty.
TEST_P(ErrorBoxTextTest, AppendsAFullStopOnlyAfterCharactersAboveThePoint) {
    EXPECT_EQ(controls::ErrorBox::textFor(QString::fromUtf8(GetParam().message)),
              QString::fromUtf8(GetParam().shown));
}

// The lambda names each instantiated test after its case's name field, for example the suffix
// /Cyrillic.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBoxTextTest,
    ::testing::Values(FullStopCase{"Empty", "", ""}, FullStopCase{"Letter", "Table2: Field 'X' not found", "Table2: Field 'X' not found."},
                      FullStopCase{"Cyrillic", "Запись занята", "Запись занята."},
                      FullStopCase{"Digit", "код 42", "код 42."}, FullStopCase{"Question", "Удалить?", "Удалить?."},
                      FullStopCase{"Point", "Готово.", "Готово."},
                      FullStopCase{"Parenthesis",
                                   "Could not convert variant of type (String) into type (Double)",
                                   "Could not convert variant of type (String) into type (Double)"},
                      FullStopCase{"Quote", "поле 'Naim'", "поле 'Naim'"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
