#pragma once

#include "support/clinic_fixture.h"
#include "support/qt_printers.h"

#include "assign/main_window.h"
#include "controls/confirm.h"
#include "controls/error_box.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <ostream>

namespace controls {
class DBLookupComboBox;
}

// A small clinic database in a temporary directory, the alias "tarnex"
// pointed at it, and the main window over it, shown and active.
//
// The connection of an alias is shared while anything holds it, so each
// ClinicWindow makes its own file and its window goes with it: the next one
// opens a fresh connection to its own file.
class ClinicWindow {
public:
    // Cards 1024 (an adult row "Массаж" then "Ванна"), 2048 (one children's
    // row "Ванна") and 4096 (none); a price list whose "Душ" has no price; a
    // children's list with "Грязи", which the price list does not have.
    static QStringList standardRows();

    // beforeWindow: called with the database file once it holds the rows,
    // before the window opens it.
    explicit ClinicWindow(const QStringList& insertSql = standardRows(),
                          const std::function<void(const QString&)>& beforeWindow = {});
    ~ClinicWindow();
    ClinicWindow(const ClinicWindow&) = delete;
    ClinicWindow& operator=(const ClinicWindow&) = delete;

    TForm1* form() const { return m_form.get(); }

    // Stored assignments as "N_kurs|Naim|Date_p|Cena_v|Cena_d|Mask" in the
    // order they were first stored; NULL is an empty part.
    QStringList assignments() const;
    // The same, for one card.
    QStringList assignmentsOf(double card) const;
    int cardCount() const;
    // Changes the database as another program would.
    void execElsewhere(const QString& sql) const;

    // What the error box would have shown, in order.
    const QStringList& errors() const { return m_errors; }
    void clearErrors() { m_errors.clear(); }
    // Answer to "Delete record?".
    void setDeleteAnswer(bool ok) { m_deleteAnswer = ok; }

    // Opens the list with a click and clicks the item of that name.
    static void pick(controls::DBLookupComboBox* combo, const QString& name);
    // Opens the list with a click on the drop-down.
    static void openList(controls::DBLookupComboBox* combo);
    // Clicks the item of that name in the open list.
    static void choose(controls::DBLookupComboBox* combo, const QString& name);
    static void press(controls::DBNavigator* navigator, controls::DBNavigator::Button button);
    // Types text into the focused control, Cyrillic included.
    void type(const QString& text);

private:
    QStringList query(const QString& where) const;

    ClinicFixture m_clinic;
    QString m_path;
    QStringList m_errors;
    bool m_deleteAnswer = false;
    controls::ErrorBox::Handler m_oldErrorHandler;
    controls::DeleteConfirmation::Handler m_oldConfirm;
    std::unique_ptr<TForm1> m_form;
};
