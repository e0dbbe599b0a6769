// The assignment rules without a window: what a pick stores, one price a row,
// no assignment without a card number, the totals of the card shown.

#include "clinic_window.h"
#include "support/clinic_fixture.h"

#include "assign/assignment_desk.h"
#include "data/database.h"
#include "data/errors.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

using data::Value;

namespace {

const QDate kDay(2010, 3, 15);

class AssignmentDeskTest : public ::testing::Test {
protected:
    AssignmentDeskTest() {
        for (const QString& sql : ClinicWindow::standardRows())
            m_clinic.exec(sql);
        m_clinic.exec(QStringLiteral("INSERT INTO proc VALUES (5, 'Лазер', 'NaN', 90, 'p')"));
        m_data = openAssignmentData(&m_owner);
        m_desk = std::make_unique<AssignmentDesk>(m_data);
    }

    void toCard(double number) {
        ASSERT_TRUE(m_data.Table1->locate(QStringLiteral("N_kurs"), Value::real(number)));
    }
    // As a drop-down does: the name written into the row the grid stands on.
    void writeName(const QString& name) {
        if (!m_data.Table2->isEditing())
            m_data.Table2->edit();
        m_data.Table2->setValue(QStringLiteral("Naim"), Value::text(name));
    }
    // The price list stands on the row the adult list's click chose.
    void chooseAdult(const QString& name) {
        ASSERT_TRUE(m_data.Table3->locate(QStringLiteral("Naim"), Value::text(name)));
        writeName(name);
    }
    // "Naim|Date_p|Cena_v|Cena_d|Mask" of the card's rows in the order stored.
    QStringList rowsOf(double card) {
        data::Statement s(
            m_clinic.db(),
            QStringLiteral(
                "SELECT Naim || '|' || ifnull(Date_p, '') || '|' || "
                "CASE WHEN Cena_v IS NULL THEN '' ELSE printf('%g', Cena_v) END || '|' || "
                "CASE WHEN Cena_d IS NULL THEN '' ELSE printf('%g', Cena_d) END || '|' || "
                "ifnull(Mask, '') FROM oper WHERE N_kurs = ?1 ORDER BY Nomer"));
        s.bind(1, Value::real(card));
        QStringList rows;
        while (s.step())
            rows << s.column(0, data::FieldType::String).asText();
        return rows;
    }

    ClinicFixture m_clinic;
    QObject m_owner;
    AssignmentData m_data;
    std::unique_ptr<AssignmentDesk> m_desk;
};

} // namespace

TEST_F(AssignmentDeskTest, APickStoresItsRowWithOnePriceAndOpensTheNext) {
    struct Case {
        const char* what;
        double card;
        bool overStoredRow; // else on the card's next row
        bool adult;
        const char* name;
        QStringList rows; // the card's rows afterwards
        const char* error;
    };
    const std::vector<Case> cases = {
        {"adult pick on the next row",
         4096,
         false,
         true,
         "Массаж",
         {"Массаж|2010-03-15|150||p"},
         ""},
        {"children's pick over a stored adult row: its adult price goes",
         1024,
         true,
         false,
         "Ванна",
         {"Ванна|2010-03-15||100|p", "Ванна|2009-11-03|200||p"},
         ""},
        {"adult pick over a stored children's row: its children's price goes",
         2048,
         true,
         true,
         "Консультация",
         {"Консультация|2010-03-15|300||y"},
         ""},
        {"children's pick of a name the price list lacks: no price, no kind",
         4096,
         false,
         false,
         "Грязи",
         {"Грязи|2010-03-15|||"},
         ""},
        {"adult pick of a price stored as text: nothing stored",
         4096,
         false,
         true,
         "Лазер",
         {},
         "Назначение не записано: цена «NaN» в справочнике не является числом"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        toCard(c.card);
        if (!c.overStoredRow)
            m_data.Table2->insert();
        const QStringList before = rowsOf(c.card);
        std::string error;
        try {
            if (c.adult) {
                chooseAdult(QString::fromUtf8(c.name));
                m_desk->adultPick(kDay);
            } else {
                writeName(QString::fromUtf8(c.name));
                m_desk->childrensPick(kDay);
            }
        } catch (const data::DatabaseError& e) {
            error = e.message().toStdString();
        }
        EXPECT_EQ(error, c.error);
        if (*c.error) {
            EXPECT_EQ(rowsOf(c.card), before);
            EXPECT_FALSE(m_data.Table2->isEditing()) << "the row the pick began is dropped";
            continue;
        }
        EXPECT_EQ(rowsOf(c.card), c.rows);
        EXPECT_EQ(m_data.Table2->state(), data::Dataset::State::Insert) << "the next row";
        m_data.Table2->cancel();
        m_data.Table1->cancel();
        m_clinic.exec(QStringLiteral("DELETE FROM oper WHERE Date_p = '2010-03-15'"));
    }
}

TEST_F(AssignmentDeskTest, APickNeedsACardNumber) {
    toCard(1024);
    EXPECT_TRUE(m_desk->cardNumberUsable(QStringLiteral("1024")));
    EXPECT_FALSE(m_desk->cardNumberUsable(QStringLiteral("10 двадцать")))
        << "what the card's box shows is no number";
    // A refused pick leaves the row as stored.
    writeName(QStringLiteral("Душ"));
    m_desk->dropPick();
    EXPECT_FALSE(m_data.Table2->isEditing());
    EXPECT_EQ(rowsOf(1024), (QStringList{"Массаж|2009-11-02|150||p", "Ванна|2009-11-03|200||p"}));

    m_clinic.exec(QStringLiteral("INSERT INTO fam VALUES (NULL, 'Без номера')"));
    ASSERT_TRUE(
        m_data.Table1->locate(QStringLiteral("Fio"), Value::text(QStringLiteral("Без номера"))));
    EXPECT_FALSE(m_desk->cardNumberUsable(QString()));
}

// Both totals follow the card shown, and only when the card is another; a
// card number that is no number leaves them empty.
TEST_F(AssignmentDeskTest, TheTotalsFollowTheCardShown) {
    toCard(1024);
    m_desk->followCard(QStringLiteral("1024"));
    EXPECT_FALSE(m_data.Query1->isActive()) << "the card the desk began on";
    toCard(2048);
    m_desk->followCard(QStringLiteral("2048"));
    EXPECT_TRUE(m_data.Query1->value(0).isNull());
    EXPECT_EQ(m_data.Query2->value(0), Value::real(100));
    toCard(1024);
    m_desk->followCard(QStringLiteral("1024"));
    EXPECT_EQ(m_data.Query1->value(0), Value::real(350));
    toCard(2048);
    m_desk->followCard(QStringLiteral("двадцать"));
    EXPECT_FALSE(m_data.Query1->isActive());
    EXPECT_FALSE(m_data.Query2->isActive());
}

// What follows the opening of the next row fails: within a pick the pick
// raises it, after the row is stored, so the pick stops there; outside a
// pick it is the caller's.
TEST_F(AssignmentDeskTest, AFailureAfterTheNextRowOpensStopsThePick) {
    bool raisedToCaller = false;
    QObject::connect(m_data.Table2, &data::TableCursor::afterInsert, &m_owner, [&] {
        try {
            m_desk->afterInsert(
                [] { throw data::DatabaseError(QStringLiteral("итог не прочитан")); });
        } catch (const data::DatabaseError&) {
            raisedToCaller = true;
        }
    });
    toCard(4096);
    m_data.Table2->insert();
    EXPECT_TRUE(raisedToCaller);
    raisedToCaller = false;
    chooseAdult(QStringLiteral("Массаж"));
    try {
        m_desk->adultPick(kDay);
        ADD_FAILURE() << "the pick went on";
    } catch (const data::DatabaseError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("итог не прочитан"));
    }
    EXPECT_FALSE(raisedToCaller);
    EXPECT_EQ(rowsOf(4096), QStringList{"Массаж|2010-03-15|150||p"});
}
