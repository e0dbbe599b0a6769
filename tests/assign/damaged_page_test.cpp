// A page of the database damaged while the window is open: the action that
// reads it says so in the error box, and the window goes on working.
#include "clinic_window.h"

#include "data/alias_registry.h"
#include "data/database.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using Button = controls::DBNavigator::Button;

// Card 8192's assignments fill pages of their own, which the window has not
// read while it shows card 1024.
QStringList rowsWithALongCard() {
    return ClinicWindow::standardRows()
           << QStringLiteral("INSERT INTO fam VALUES (8192, 'Кузнецов К. К.')")
           << QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                             "WHERE i < 400) INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, "
                             "Cena_d, Mask) SELECT 8192, 'Консультация', '2009-11-10', 300, NULL, "
                             "'y' FROM n");
}

// Zeroes the last page of the assignments, as a failing disk or another
// program would, and counts a change in the header (with the count the size
// stays valid for), so that no connection trusts a page it kept in memory.
void zeroLastAssignmentPage(const QString& path) {
    qint64 page = 0;
    qint64 pageSize = 0;
    {
        auto db = data::Database::openFile(path);
        data::Statement s(*db,
                          QStringLiteral("SELECT max(pageno), max(pgsize), count(*) FROM dbstat "
                                         "WHERE name = 'oper' AND pagetype = 'leaf'"));
        ASSERT_TRUE(s.step());
        ASSERT_GE(s.columnInt64(2), 2) << "the assignments fill more than one page";
        page = s.columnInt64(0);
        pageSize = s.columnInt64(1);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.seek((page - 1) * pageSize);
    f.write(QByteArray(int(pageSize), '\0'));
    f.seek(24);
    QByteArray counter = f.read(4);
    qToBigEndian(qFromBigEndian<quint32>(counter.constData()) + 1, counter.data());
    f.seek(24);
    f.write(counter);
    f.seek(92);
    f.write(counter);
}

double shownCard(TForm1* form) {
    return form->Table1->value(form->Table1->findField(QStringLiteral("N_kurs"))).asFloat();
}

TEST(DamagedPageTest, TheActionThatReadsItFailsWithAClearMessageAndTheWindowGoesOn) {
    ClinicWindow clinic(rowsWithALongCard());
    TForm1* form = clinic.form();
    const QString path = data::AliasRegistry::sqliteFile(QStringLiteral("tarnex"));
    ASSERT_EQ(shownCard(form), 1024);
    ASSERT_NO_FATAL_FAILURE(zeroLastAssignmentPage(path));
    const QStringList damaged{QStringLiteral("Файл базы данных «%1» повреждён.").arg(path)};

    clinic.press(form->DBNavigator1, Button::Last);
    QTest::qWait(50); // the grid's repaint reads too
    EXPECT_EQ(clinic.errors(), damaged) << "one box for the one action";
    EXPECT_TRUE(form->isVisible());

    // The pages still whole serve as before.
    clinic.clearErrors();
    clinic.press(form->DBNavigator1, Button::First);
    QTest::qWait(50);
    EXPECT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(u'\n').toStdString();
    EXPECT_EQ(shownCard(form), 1024);
    EXPECT_EQ(form->Table2->rowCount(), 2);

    // The damaged page is read again, and refused again.
    clinic.press(form->DBNavigator1, Button::Last);
    QTest::qWait(50);
    EXPECT_EQ(clinic.errors(), damaged);
    EXPECT_TRUE(form->isVisible());
}

} // namespace
