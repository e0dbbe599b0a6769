// The main window while another session holds the assignments' table for a
// while (on a file: the whole file), on both engines. The card the window
// shows and the rows it shows and changes always belong together, and each
// action that meets the lock says so in one box.
#include "clinic_window.h"

#include "support/held_table.h"
#include "support/scratch_database.h"
#include "support/typing.h"

#include "controls/db_edit.h"
#include "controls/db_grid.h"
#include "controls/db_lookup_combo_box.h"
#include "controls/month_calendar.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/display_text.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using Button = controls::DBNavigator::Button;

namespace {

class BusyTableTest : public ::testing::Test {
public:
    void SetUp() override {
        auto db = m_scratch.open();
        data::clinic::createTables(*db);
        db->exec(QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (1001, 'Сидорова А. П.'), "
                                "(1004, 'Петрова В. Н.')"));
        db->exec(QStringLiteral("INSERT INTO proc (Nom, Naim, Cena_v, Cena_d, Mask) VALUES "
                                "(1, 'Массаж спины', 300, 150, 'p'), "
                                "(2, 'Массаж общий', 450, 200, 'p')"));
        db->exec(QStringLiteral("INSERT INTO procd (Naim) VALUES ('Массаж общий')"));
        db->exec(
            QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) VALUES "
                           "(1001, 'Массаж спины', '2009-11-02', 300, NULL, 'p'), "
                           "(1004, 'Массаж общий', '2009-11-03', 450, NULL, 'p')"));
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
        m_form->MonthCalendar1->setDate(QDate(2009, 11, 20));
        // The program waits 3 s for a lock; a fifth of a second shows the same.
        m_form->Table1->database()->setBusyTimeout(200);
        m_busy = QStringLiteral("База данных «%1» занята другой программой, повторите попытку.")
                     .arg(m_scratch.location());
    }

    void TearDown() override {
        m_held.reset();
        m_form.reset();
        controls::ErrorBox::setHandler(std::move(m_oldErrors));
        if (m_oldRegistry.isEmpty())
            qunsetenv("PROCDESK_ALIASES");
        else
            qputenv("PROCDESK_ALIASES", m_oldRegistry);
    }

    void hold() { m_held.emplace(m_scratch, QStringLiteral("oper")); }
    void release() { m_held.reset(); }

    // What the window shows: the card's number and name, the names in the
    // grid, the adult total ("-" when closed).
    QString shown() const {
        QCoreApplication::processEvents();
        QStringList names;
        for (int r = 0; r < m_form->DBGrid1->model()->rowCount(); ++r)
            names << m_form->DBGrid1->cellText(r, 0);
        const QString total = m_form->Query1->isActive()
                                  ? data::display::general(m_form->Query1->value(0).number())
                                  : QStringLiteral("-");
        return QStringLiteral("%1 %2 [%3] %4")
            .arg(m_form->DBEdit1->text(), m_form->DBEdit2->text(), names.join(u','), total);
    }

    // The stored assignments of a card, "Naim price" each.
    QStringList rowsOf(int card) const {
        auto db = m_scratch.open();
        data::Statement s(*db, QStringLiteral("SELECT Naim, Cena_v FROM oper WHERE N_kurs = ?1 "
                                              "ORDER BY Nomer"));
        s.bind(1, data::Value::real(card));
        QStringList rows;
        while (s.step())
            rows << s.column(0, data::FieldType::String).asText() + u' ' +
                        data::display::general(s.column(1, data::FieldType::Float).number());
        return rows;
    }

    void pickAdult(const QString& name) { ClinicWindow::pick(m_form->DBLookupComboBox1, name); }

    ScratchDatabase m_scratch;
    QByteArray m_oldRegistry;
    controls::ErrorBox::Handler m_oldErrors;
    QStringList m_errors;
    QString m_busy;
    std::unique_ptr<TForm1> m_form;
    std::optional<TableHeldElsewhere> m_held;
};

} // namespace

// The next card's rows cannot be read: the window stays on the card it left,
// with its rows (the totals are read at the first move), says so once, and
// the same press works once the table is free. A pick meanwhile changes a
// row of the card shown.
TEST_F(BusyTableTest, ANextCardWhoseRowsCannotBeReadLeavesTheWindowOnTheCardItShows) {
    const QString first = QStringLiteral("1001 Сидорова А. П. [Массаж спины] -");
    ASSERT_EQ(shown(), first);
    hold();
    ClinicWindow::press(m_form->DBNavigator1, Button::Next);
    EXPECT_EQ(m_errors, QStringList{m_busy});
    EXPECT_EQ(shown(), first);
    release();

    m_errors.clear();
    pickAdult(QStringLiteral("Массаж общий"));
    EXPECT_EQ(m_errors, QStringList());
    EXPECT_EQ(m_form->DBEdit1->text(), QStringLiteral("1001"));
    EXPECT_EQ(rowsOf(1001), QStringList{QStringLiteral("Массаж общий 450")});
    EXPECT_EQ(rowsOf(1004), QStringList{QStringLiteral("Массаж общий 450")});

    ClinicWindow::press(m_form->DBNavigator1, Button::Next);
    EXPECT_EQ(m_errors, QStringList());
    EXPECT_EQ(shown(), QStringLiteral("1004 Петрова В. Н. [Массаж общий] 450"));
}

// A number typed over the card's while its rows cannot be read: the window
// shows the number with no rows and no total, says so once, and the next
// pick, once the table is free, adds a row to that number, never to the rows
// of the number the card had.
TEST_F(BusyTableTest, ACardNumberWrittenWhileItsRowsCannotBeReadShowsNoRowsUntilTheyAreRead) {
    m_form->DBEdit2->setFocus();
    m_form->DBEdit2->selectAll();
    typeText(m_form.get(), QStringLiteral("Сидорова А. А."));
    hold();
    m_form->DBEdit1->setFocus();
    m_form->DBEdit1->selectAll();
    typeText(m_form.get(), QStringLiteral("1002"));
    m_form->DBGrid1->setFocus();
    EXPECT_EQ(m_errors, QStringList{m_busy});
    EXPECT_EQ(shown(), QStringLiteral("1002 Сидорова А. А. [] -"));
    release();

    m_errors.clear();
    pickAdult(QStringLiteral("Массаж общий"));
    EXPECT_EQ(m_errors, QStringList());
    EXPECT_EQ(rowsOf(1001), QStringList{QStringLiteral("Массаж спины 300")});
    EXPECT_EQ(rowsOf(1002), QStringList{QStringLiteral("Массаж общий 450")});
}
