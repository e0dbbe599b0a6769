// What the desk's actions cost the engine, counted in statements sent: on a
// server each is a round trip, and round trips decide how a desk on a
// clinic's network feels. A count does not depend on the machine, so the
// limits are asserted; the time they take is measured in bench/.

#include "clinic_window.h"
#include "support/scratch_database.h"

#include "assign/main_window.h"
#include "controls/db_lookup_combo_box.h"
#include "controls/db_navigator.h"
#include "controls/error_box.h"
#include "data/clinic_schema.h"
#include "data/database.h"

#include <QApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

constexpr int kCards = 4;
constexpr int kRowsPerCard = 20;

class StatementCountTest : public ::testing::Test {
public:
    void SetUp() override {
        auto db = m_scratch.open();
        data::clinic::createTables(*db);
        db->exec(QStringLiteral("INSERT INTO proc (Nom, Naim, Cena_v, Cena_d, Mask) VALUES (1, "
                                "'Массаж', 150, 75, 'p'), "
                                "(2, 'Ванна', 200, 100, 'p'), (3, 'Консультация', 300, 120, 'y')"));
        db->exec(QStringLiteral("INSERT INTO procd (Naim) VALUES ('Ванна'), ('Массаж')"));
        for (int card = 1; card <= kCards; ++card) {
            db->exec(QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (%1, 'Пациент %1')")
                         .arg(card));
            // Card 3's rows have a name of their own: the drop-downs look it up.
            for (int i = 0; i < kRowsPerCard; ++i)
                db->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, "
                                        "Mask) VALUES (%1, '%2', '2009-11-02', 150, NULL, 'p')")
                             .arg(card)
                             .arg(card == 3 ? QStringLiteral("Ванна") : QStringLiteral("Массаж")));
        }
        const QString registry = m_scratch.folder().filePath(QStringLiteral("aliases.ini"));
        QFile ini(registry);
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write((QStringLiteral("[tarnex]\n") + m_scratch.aliasEntry()).toUtf8());
        ini.close();
        m_oldRegistry = qgetenv("PROCDESK_ALIASES");
        qputenv("PROCDESK_ALIASES", registry.toLocal8Bit());
        m_oldErrors = controls::ErrorBox::setHandler([this](const QString& t) { m_errors << t; });

        m_form = std::make_unique<TForm1>();
        m_form->showFirstTime();
        m_form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
        m_db = data::Database::forAlias(QStringLiteral("tarnex"));
    }

    void TearDown() override {
        m_form.reset();
        m_db.reset();
        controls::ErrorBox::setHandler(std::move(m_oldErrors));
        if (m_oldRegistry.isEmpty())
            qunsetenv("PROCDESK_ALIASES");
        else
            qputenv("PROCDESK_ALIASES", m_oldRegistry);
    }

    // The statements an action sends, the window repainted after it as the
    // user sees it.
    std::uint64_t statementsOf(const std::function<void()>& action) {
        QApplication::processEvents();
        const std::uint64_t before = m_db->engine().statementsSent();
        action();
        QApplication::processEvents();
        m_form->repaint();
        return m_db->engine().statementsSent() - before;
    }

    void nextCard() {
        ClinicWindow::press(m_form->DBNavigator1, controls::DBNavigator::Button::Next);
    }
    void firstCard() {
        ClinicWindow::press(m_form->DBNavigator1, controls::DBNavigator::Button::First);
    }
    // A pick is the click on a name in the list the user opened before.
    void openAdultList() { ClinicWindow::openList(m_form->DBLookupComboBox1); }
    void chooseAdult() { ClinicWindow::choose(m_form->DBLookupComboBox1, QStringLiteral("Ванна")); }
    void openChildrensList() { ClinicWindow::openList(m_form->DBLookupComboBox2); }
    void chooseChildrens() {
        ClinicWindow::choose(m_form->DBLookupComboBox2, QStringLiteral("Ванна"));
    }

    ScratchDatabase m_scratch;
    QByteArray m_oldRegistry;
    controls::ErrorBox::Handler m_oldErrors;
    QStringList m_errors;
    std::unique_ptr<TForm1> m_form;
    std::shared_ptr<data::Database> m_db;
};

// Each action is done twice before it is counted: a server prepares a
// statement the first time it meets it, and the first round may start from
// another state (a pick over a stored row, then over the next new row). A
// card move reads the card, its rows for the grid (their count with them)
// and both totals. The two drop-downs show the grid row's name only when
// their list has it, and their list follows the name: a name not looked up
// since the list last changed costs each one statement, once.
TEST_F(StatementCountTest, ACardMoveAndAPickStayWithinTheirStatements) {
    using Step = std::function<void(StatementCountTest&)>;
    struct Case {
        const char* action;
        Step before; // not counted
        Step counted;
        std::uint64_t limit;
    };
    const Step next = [](StatementCountTest& t) { t.nextCard(); };
    const std::vector<Case> cases = {
        {"next card: the card, its grid and both totals", {}, next, 3},
        {"next card whose rows have another name, looked up before", next, next, 3},
        {"adult pick: the price read again, the row stored, the next row, the adult total",
         [](StatementCountTest& t) { t.openAdultList(); },
         [](StatementCountTest& t) { t.chooseAdult(); }, 4},
        {"children's pick: the price by name, the row stored, the next row, both totals",
         [](StatementCountTest& t) { t.openChildrensList(); },
         [](StatementCountTest& t) { t.chooseChildrens(); }, 4},
        {"next card after an adult pick of another name",
         [](StatementCountTest& t) {
             t.openAdultList();
             t.chooseAdult();
         },
         next, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        std::uint64_t sent = 0;
        for (int round = 0; round < 3; ++round) {
            firstCard();
            if (c.before)
                c.before(*this);
            sent = statementsOf([&] { c.counted(*this); });
        }
        EXPECT_LE(sent, c.limit);
        std::printf("[ statements ] %s: %llu\n", c.action, static_cast<unsigned long long>(sent));
    }
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join(QLatin1Char('\n')).toStdString();
}

} // namespace
