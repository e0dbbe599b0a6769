/*
 * Test fixture that builds a clinic database from SQL rows, opens the main window over it and
 * records what the window reports. The constructor fills the file, then hands its path to the
 * caller's callback, then replaces the error box and delete confirmation with handlers that write
 * into this object, and only then shows the form. The destructor undoes these steps in reverse
 * order. Reads go back to the file through openFile on the stored path. The static helpers drive
 * the controls with real mouse clicks.
 */
#include "clinic_window.h"

#include "support/typing.h"

#include "controls/db_lookup_combo_box.h"
#include "data/database.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

QStringList ClinicWindow::standardRows() {
    return {
        QStringLiteral("INSERT INTO fam VALUES (1024, 'Иванов И. И.'), (2048, 'Петров П. П.'), "
                       "(4096, 'Сидоров С. С.')"),
        QStringLiteral(
            "INSERT INTO proc VALUES (1, 'Массаж', 150, 75, 'p'), (2, 'Ванна', 200, 100, 'p'), "
            "(3, 'Консультация', 300, 120, 'y'), (4, 'Душ', NULL, NULL, 'p')"),
        QStringLiteral("INSERT INTO procd VALUES ('Ванна'), ('Грязи'), ('Массаж')"),
        QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) VALUES "
                       "(1024, 'Массаж', '2009-11-02', 150, NULL, 'p'), "
                       "(2048, 'Ванна', '2009-11-05', NULL, 100, 'p'), "
                       "(1024, 'Ванна', '2009-11-03', 200, NULL, 'p')"),
    };
}

ClinicWindow::ClinicWindow(const QStringList& insertSql,
                           const std::function<void(const QString&)>& beforeWindow)
    : m_path(m_clinic.path()) {
    // The rows go in before beforeWindow runs, so the callback sees the filled file before any
    // window opens it.
    for (const QString& sql : insertSql)
        m_clinic.exec(sql);
    if (beforeWindow)
        beforeWindow(m_path);

    // The handlers are set before the form exists, so errors raised while it first shows are
    // captured in m_errors.
    m_oldErrorHandler =
        controls::ErrorBox::setHandler([this](const QString& text) { m_errors << text; });
    m_oldConfirm = controls::DeleteConfirmation::setHandler(
        [this](const QString&, const QString&) { return m_deleteAnswer; });

    m_form = std::make_unique<TForm1>();
    m_form->showFirstTime();
    m_form->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(m_form.get()));
}

ClinicWindow::~ClinicWindow() {
    // The form is destroyed while the capturing handlers are still set, so messages raised as it
    // closes still reach m_errors. The handlers' lambdas capture this, and restoring the old
    // handlers afterwards keeps them from outliving the fixture.
    m_form.reset();
    controls::ErrorBox::setHandler(std::move(m_oldErrorHandler));
    controls::DeleteConfirmation::setHandler(std::move(m_oldConfirm));
}

void ClinicWindow::execElsewhere(const QString& sql) const { data::Database::openFile(m_path)->exec(sql); }

QStringList ClinicWindow::query(const QString& where) const {
    auto db = data::Database::openFile(m_path);
    // printf('%g') keeps six significant digits and drops a trailing ".0", so 150.0 gives "150".
    // NULL gives an empty part.
    const auto number = [](const char* column) {
        return QStringLiteral("CASE WHEN %1 IS NULL THEN '' ELSE printf('%g', %1) END")
            .arg(QLatin1String(column));
    };
    data::Statement s(
        *db, QStringLiteral("SELECT %1 || '|' || ifnull(Naim, '') || '|' || ifnull(Date_p, '') || "
                            "'|' || %2 || '|' || %3 || '|' || ifnull(Mask, '') FROM oper %4 "
                            "ORDER BY Nomer")
                 .arg(number("N_kurs"), number("Cena_v"), number("Cena_d"), where));
    QStringList rows;
    while (s.step())
        rows << s.column(0, data::FieldType::String).asText();
    return rows;
}

QStringList ClinicWindow::assignments() const {
    return query(QString());
}

QStringList ClinicWindow::assignmentsOf(double card) const {
    // The card is formatted with 15 significant digits, so 4096 becomes "WHERE N_kurs = 4096" and
    // 12.5 stays "12.5".
    return query(QStringLiteral("WHERE N_kurs = %1").arg(card, 0, 'g', 15));
}

int ClinicWindow::cardCount() const {
    auto db = data::Database::openFile(m_path);
    data::Statement s(*db, QStringLiteral("SELECT count(*) FROM fam"));
    // Returns -1 only if the count query yields no row.
    return s.step() ? int(s.columnInt64(0)) : -1;
}

void ClinicWindow::openList(controls::DBLookupComboBox* combo) {
    QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
}

void ClinicWindow::pick(controls::DBLookupComboBox* combo, const QString& name) {
    openList(combo);
    // A failed ASSERT_TRUE returns from pick, so choose never runs against a closed list.
    ASSERT_TRUE(combo->isListOpen());
    choose(combo, name);
}

void ClinicWindow::choose(controls::DBLookupComboBox* combo, const QString& name) {
    QListView* view = combo->listView();
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data().toString() != name)
            continue;
        // The row is scrolled into view first, so its visualRect lies inside the viewport before
        // its centre is clicked.
        view->scrollTo(index);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
        return;
    }
    // This is reached only when no row's display text equals name exactly.
    FAIL() << "no item " << name.toStdString() << " in the list";
}

void ClinicWindow::press(controls::DBNavigator* navigator, controls::DBNavigator::Button button) {
    QTest::mouseClick(navigator->button(button), Qt::LeftButton);
}

void ClinicWindow::type(const QString& text) { typeText(m_form.get(), text); }
