/*
 * Drives the program's real windows through QTest clicks and keys over a scratch clinic database.
 * The constructor fills that database from StartingData through the test's own connection, points
 * PROCDESK_ALIASES at an alias file for it, routes error boxes and delete confirmations into the
 * driver, and creates the windows (Form1 main, Form8 price list). perform turns one Action into
 * input on those windows, optionally while another session holds oper, and reports what could not
 * be done and which error texts appeared. dump, cardNumber, rowsOfOtherCards and cursors read the
 * outcome back in the text forms the model uses, so the two can be compared line for line. The
 * destructor puts the handlers and the environment back.
 */
#include "front_desk_driver.h"

#include "support/held_table.h"
#include "support/typing.h"

#include "app/instances.h"
#include "assign/main_window.h"
#include "controls/db_edit.h"
#include "controls/db_grid.h"
#include "controls/db_lookup_combo_box.h"
#include "controls/month_calendar.h"
#include "data/clinic_schema.h"
#include "pricelist/price_list_editor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include <optional>

namespace frontdesk {

namespace {

// The rows under their ids; on a server the table's own numbering goes on
// after the highest, as a file's does.
void insertRows(data::Database& db, const Table& table) {
    // One placeholder per column plus one for the row id. fam (N_kurs, Fio) gets "?, ?, ?".
    QStringList marks;
    for (int i = 0; i <= table.columns.size(); ++i)
        marks << QStringLiteral("?");
    // The engine's spelling of the row id column. It may carry identifier quotes, which the setval
    // call strips.
    const QString rowId = db.table(table.name).rowIdSql;
    const QString sql = QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (%4)")
                            .arg(table.name, rowId, table.columns.join(QLatin1String(", ")),
                                 marks.join(QLatin1String(", ")));
    for (const auto& [id, values] : table.rows) {
        data::Statement s(db, sql);
        // Placeholder 1 is the id, and the values follow from 2 in the table's column order.
        s.bind(1, Value::integer(id));
        for (int c = 0; c < values.size(); ++c)
            s.bind(c + 2, values[c]);
        s.step();
    }
    // The row map is ordered by id, so rbegin is the highest. Setting the serial sequence there
    // makes the next server insert take highest+1. The column name is given without identifier
    // quotes because pg_get_serial_sequence takes it literally.
    if (ScratchDatabase::onServer() && !table.rows.empty())
        db.exec(QStringLiteral("SELECT setval(pg_get_serial_sequence('%1', '%2'), %3)")
                    .arg(table.name, QString(rowId).remove(u'"'))
                    .arg(table.rows.rbegin()->first));
}

bool within(const QWidget* w, const QWidget* ancestor) {
    // Null-safe. Counts the ancestor itself as well as anything inside it.
    return w && (w == ancestor || ancestor->isAncestorOf(w));
}

QString stateName(int state, int current, int count) {
    static const char* names[] = {"browse", "edit", "insert"};
    // Gives, for example, "edit 2/5". state indexes names, so it must be 0, 1 or 2, as both
    // stateIndex overloads return.
    return QStringLiteral("%1 %2/%3").arg(QLatin1String(names[state])).arg(current).arg(count);
}

int stateIndex(data::Dataset::State s) {
    // Both overloads map their own state enum to the same 0/1/2, so the window and model strings
    // compare equal. Any state other than Edit or Insert counts as browse.
    switch (s) {
    case data::Dataset::State::Edit:
        return 1;
    case data::Dataset::State::Insert:
        return 2;
    default:
        return 0;
    }
}

int stateIndex(Cursor::State s) {
    return s == Cursor::State::Edit ? 1 : s == Cursor::State::Insert ? 2 : 0;
}

controls::DBNavigator::Button navButton(Button b) {
    // Assumes the test's Button and the navigator's Button list the same buttons in the same
    // order.
    return static_cast<controls::DBNavigator::Button>(static_cast<int>(b));
}

// A click goes to what is on top at that place: an open cell editor, else
// the grid.
void clickCell(controls::DBGrid* grid, int row, int column) {
    // Scrolls first so the cell's rectangle lies in the viewport. childAt then finds an open cell
    // editor there, and the click is mapped into that widget's own coordinates.
    const QModelIndex index = grid->model()->index(row, column);
    grid->scrollTo(index);
    const QPoint at = grid->visualRect(index).center();
    QWidget* target = grid->viewport()->childAt(at);
    if (target)
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(grid->viewport(), at));
    else
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
}

// A cell of the current row, clicked and typed into; an editor already open
// on it has its text replaced.
void typeIntoCell(controls::DBGrid* grid, data::Dataset* ds, int column, const QString& text) {
    // Focus moves to the grid only when it is not already inside it, so an open cell editor keeps
    // the focus.
    if (!within(QApplication::focusWidget(), grid))
        grid->setFocus(Qt::MouseFocusReason);
    const int row = ds->currentRow();
    // With no current row, nothing is clicked or typed; the model likewise ignores typing into an
    // empty grid.
    if (row < 0)
        return;
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // An editor counts as open on this cell only if the focused line edit lies in the grid and the
    // grid's current index is this row and column.
    const bool open = editor && grid->isAncestorOf(editor) &&
                      grid->currentIndex() == grid->model()->index(row, column);
    if (open) {
        // Select-all makes the typed text replace the editor's text, matching the model storing
        // a.text whole.
        editor->selectAll();
    } else {
        clickCell(grid, row, column);
    }
    typeText(grid, text);
}

void clickRow(controls::DBGrid* grid, int row) {
    if (!within(QApplication::focusWidget(), grid))
        grid->setFocus(Qt::MouseFocusReason);
    // Rows at or past the model's count are ignored. Column 1 is clicked, matching the model's
    // clickedColumn.
    if (row < grid->model()->rowCount())
        clickCell(grid, row, 1);
}

void gridKey(controls::DBGrid* grid, GridKey key) {
    // Escape goes to whatever holds the focus within the grid, so an open cell editor receives it
    // first. The other keys go to the grid itself.
    if (key == GridKey::Escape) {
        if (!within(QApplication::focusWidget(), grid))
            grid->setFocus(Qt::MouseFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        return;
    }
    grid->setFocus(Qt::MouseFocusReason);
    switch (key) {
    case GridKey::Insert:
        QTest::keyClick(grid, Qt::Key_Insert);
        break;
    case GridKey::Down:
        QTest::keyClick(grid, Qt::Key_Down);
        break;
    case GridKey::CtrlDelete:
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
        break;
    case GridKey::Escape:
        break;
    }
}

} // namespace

// m_database is declared before m_reader, so the scratch database exists before open() is called
// on it.
FrontDeskDriver::FrontDeskDriver(const StartingData& start) : m_reader(m_database.open()) {
    data::clinic::createTables(*m_reader);
    insertRows(*m_reader, start.fam);
    insertRows(*m_reader, start.oper);
    insertRows(*m_reader, start.proc);
    // Rows of procd get ids from the table's own numbering; only Naim is set.
    for (const QString& name : start.childrenList) {
        data::Statement s(*m_reader, QStringLiteral("INSERT INTO procd (Naim) VALUES (?1)"));
        s.bind(1, Value::text(name));
        s.step();
    }
    // The alias file lives in the scratch folder under section [tarnex]. If it cannot be opened,
    // nothing is written and start-up carries on.
    const QString registry = m_database.folder().filePath(QStringLiteral("aliases.ini"));
    QFile ini(registry);
    if (ini.open(QIODevice::WriteOnly))
        ini.write((QStringLiteral("[tarnex]\n") + m_database.aliasEntry()).toUtf8());
    ini.close();
    // Saved for the destructor, which treats an empty saved value as unset.
    m_oldRegistry = qgetenv("PROCDESK_ALIASES");
    qputenv("PROCDESK_ALIASES", registry.toLocal8Bit());
    // Error boxes are collected into m_errors instead of being shown, and the previous handler is
    // kept for restoring.
    m_oldErrors = controls::ErrorBox::setHandler([this](const QString& text) { m_errors << text; });
    // The confirmation reads m_deleteAnswer at the moment it is asked; perform sets it before each
    // action.
    m_oldConfirm = controls::DeleteConfirmation::setHandler(
        [this](const QString&, const QString&) { return m_deleteAnswer; });
    app::createInstances();
    Form1->showFirstTime();
    Form1->activateWindow();
    // A window that does not become active only warns. Each later perform checks the focus again.
    if (!QTest::qWaitForWindowActive(Form1))
        qWarning("the main window did not become active");
    // The calendar's day is the day the model writes into Date_p when a procedure is chosen.
    Form1->MonthCalendar1->setDate(start.day);
    // The program waits 3 s for a held table; a tenth of a second shows the
    // same.
    Form1->Table1->database()->setBusyTimeout(100);
    Form1->DBGrid1->setFocus(Qt::OtherFocusReason);
    // Drops errors raised during start-up, so the first action reports only its own.
    m_errors.clear();
}

FrontDeskDriver::~FrontDeskDriver() {
    // The price list window is hidden before the instances are destroyed.
    if (Form8 && Form8->isVisible())
        Form8->hide();
    app::destroyInstances();
    controls::ErrorBox::setHandler(std::move(m_oldErrors));
    controls::DeleteConfirmation::setHandler(std::move(m_oldConfirm));
    if (m_oldRegistry.isEmpty())
        qunsetenv("PROCDESK_ALIASES");
    else
        qputenv("PROCDESK_ALIASES", m_oldRegistry);
}

FrontDeskDriver::Outcome FrontDeskDriver::perform(const Action& a) {
    Outcome out;
    // The offscreen platform leaves the focus with a drop-down's list once it
    // has closed; on a desktop the window the list belongs to keeps it.
    QWidget* front = Form8->isVisible() ? static_cast<QWidget*>(Form8) : Form1;
    // The action is still performed when the front window will not take the focus; the failure is
    // only reported as a problem.
    if (QGuiApplication::focusWindow() != front->windowHandle()) {
        front->activateWindow();
        if (!QTest::qWaitFor(
                [&] { return QGuiApplication::focusWindow() == front->windowHandle(); }))
            out.problem = QStringLiteral("%1 does not take the focus").arg(front->objectName());
    }
    // Cleared per action, so out.errors holds only what this action raised.
    m_errors.clear();
    // Set before any click, because the delete confirmation is answered during the click itself.
    m_deleteAnswer = a.answer;
    std::optional<TableHeldElsewhere> held;
    // For a busy action, another session holds oper from here until held.reset() below.
    if (a.busy)
        held.emplace(m_database, QStringLiteral("oper"));
    auto press = [&](controls::DBNavigator* nav) {
        QAbstractButton* button = nav->button(navButton(a.button));
        // A disabled button is not clicked; the model is given buttonEnabled and skips such
        // presses too.
        out.buttonEnabled = button->isEnabled();
        if (out.buttonEnabled)
            QTest::mouseClick(button, Qt::LeftButton);
    };
    switch (a.kind) {
    case Kind::TypeCell:
        // The grid column of a field is its position in FrontDesk::mainColumns().
        typeIntoCell(Form1->DBGrid1, Form1->Table2, int(FrontDesk::mainColumns().indexOf(a.field)),
                     a.text);
        break;
    case Kind::TypeCard: {
        // Any field other than N_kurs goes to the second edit box.
        controls::DBEdit* box =
            a.field == QLatin1String("N_kurs") ? Form1->DBEdit1 : Form1->DBEdit2;
        box->setFocus(Qt::MouseFocusReason);
        box->selectAll();
        // An empty text means select-all then Delete, clearing the box.
        if (a.text.isEmpty())
            QTest::keyClick(box, Qt::Key_Delete);
        else
            typeText(box, a.text);
        break;
    }
    case Kind::CardsNav:
        press(Form1->DBNavigator1);
        break;
    case Kind::RowsNav:
        press(Form1->DBNavigator2);
        break;
    case Kind::ClickRow:
        clickRow(Form1->DBGrid1, a.row);
        break;
    case Kind::GridKey:
        gridKey(Form1->DBGrid1, a.key);
        break;
    case Kind::Pick: {
        controls::DBLookupComboBox* combo =
            a.children ? Form1->DBLookupComboBox2 : Form1->DBLookupComboBox1;
        QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
        // If the click does not open the list, nothing is chosen and the action reports a problem.
        if (!combo->isListOpen()) {
            out.problem = QStringLiteral("the list did not open");
            break;
        }
        QListView* view = combo->listView();
        QModelIndex item;
        // Skipped for an empty text. With several equal items, the last one found is clicked.
        for (int r = 0; r < view->model()->rowCount() && !a.text.isEmpty(); ++r)
            if (view->model()->index(r, 0).data().toString() == a.text)
                item = view->model()->index(r, 0);
        if (!a.text.isEmpty() && !item.isValid())
            out.problem = QStringLiteral("the list does not show «%1»").arg(a.text);
        // An empty text, or an item the list does not show, closes the list with Escape and
        // chooses nothing.
        if (!item.isValid()) {
            QTest::keyClick(view, Qt::Key_Escape);
            break;
        }
        view->scrollTo(item);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(item).center());
        break;
    }
    case Kind::TypedPick: {
        controls::DBLookupComboBox* combo =
            a.children ? Form1->DBLookupComboBox2 : Form1->DBLookupComboBox1;
        combo->setFocus(Qt::MouseFocusReason);
        typeText(combo, a.text);
        // Enter or Escape is pressed only when typing opened the list.
        if (combo->isListOpen())
            QTest::keyClick(combo->listView(), a.answer ? Qt::Key_Return : Qt::Key_Escape);
        break;
    }
    case Kind::OpenPriceList:
        Form8->open();
        Form8->activateWindow();
        if (!QTest::qWaitForWindowActive(Form8))
            out.problem = QStringLiteral("the price list editor did not become active");
        break;
    case Kind::PriceCell:
        typeIntoCell(Form8->DBGrid1, Form8->Table19,
                     int(FrontDesk::priceColumns().indexOf(a.field)), a.text);
        break;
    case Kind::PriceNav:
        press(Form8->DBNavigator1);
        break;
    case Kind::PriceClickRow:
        clickRow(Form8->DBGrid1, a.row);
        break;
    case Kind::PriceKey:
        gridKey(Form8->DBGrid1, a.key);
        break;
    case Kind::ClosePriceList:
        Form8->close();
        // Only when the editor really hid is the main window activated again; a close that was
        // refused leaves it open.
        if (!Form8->isVisible()) {
            Form1->activateWindow();
            if (!QTest::qWaitForWindowActive(Form1))
                out.problem = QStringLiteral("the main window did not become active again");
        }
        break;
    case Kind::CloseMain:
        Form1->close();
        break;
    }
    // The hold ends before pending events run, so handlers queued by the action run against a free
    // table. Their errors are still collected below.
    held.reset();
    QCoreApplication::processEvents();
    out.errors = m_errors;
    return out;
}

QStringList FrontDeskDriver::dump(const Table& like) const {
    // Rows come in id order as "id|value|...": NULL for null, numbers with up to 15 significant
    // digits, anything else as text. For example: 1|1024|Иванов И. И.
    const QString rowId = m_reader->table(like.name).rowIdSql;
    data::Statement s(*m_reader,
                      QStringLiteral("SELECT %1, %2 FROM %3 ORDER BY %1")
                          .arg(rowId, like.columns.join(QLatin1String(", ")), like.name));
    QStringList out;
    while (s.step()) {
        QString line = QString::number(s.columnInt64(0));
        for (int c = 0; c < like.columns.size(); ++c) {
            // Result column 0 is the id, so field c is at c+1.
            const Value v = s.rawColumn(c + 1);
            QString text;
            switch (v.kind()) {
            case Value::Kind::Null:
                text = QStringLiteral("NULL");
                break;
            case Value::Kind::Integer:
            case Value::Kind::Float:
                text = QString::number(v.number(), 'g', 15);
                break;
            default:
                text = v.toText();
                break;
            }
            line += u'|' + text;
        }
        out << line;
    }
    return out;
}

QString FrontDeskDriver::cardNumber() const {
    const Value v = Form1->Table1->value(QStringLiteral("N_kurs"));
    // 1024 stored as a real prints as "1024".
    return v.isNull() ? QStringLiteral("NULL") : QString::number(v.number(), 'g', 15);
}

QStringList FrontDeskDriver::rowsOfOtherCards() const {
    const data::Dataset* rows = Form1->Table2;
    const int card = rows->findField(QStringLiteral("N_kurs"));
    const Value number = Form1->Table1->value(QStringLiteral("N_kurs"));
    QStringList other;
    // A null number on either side counts as another card's, so with no card number every row is
    // listed. Each row is shown as "number (Naim)".
    for (const auto& row : rows->rows(0, rows->rowCount()))
        if (number.isNull() || row[card].isNull() || row[card].number() != number.number())
            other << QStringLiteral("%1 (%2)").arg(
                row[card].isNull() ? QStringLiteral("NULL") : row[card].toText(),
                row[rows->findField(QStringLiteral("Naim"))].toText());
    return other;
}

QString FrontDeskDriver::cursors() const {
    QStringList parts;
    // Order: cards, assignments, price list. For example: "browse 0/3, browse 0/2, browse 0/4".
    for (const data::Dataset* ds : {static_cast<const data::Dataset*>(Form1->Table1),
                                    static_cast<const data::Dataset*>(Form1->Table2),
                                    static_cast<const data::Dataset*>(Form8->Table19)})
        parts << stateName(stateIndex(ds->state()), ds->currentRow(), ds->rowCount());
    return parts.join(QLatin1String(", "));
}

QString cursorsOf(const FrontDesk& model) {
    QStringList parts;
    // Same order and format as FrontDeskDriver::cursors(), so the two strings compare directly.
    for (const Cursor* c : {&model.cards(), &model.assignments(), &model.priceList()})
        parts << stateName(stateIndex(c->state()), c->currentRow(), c->rowCount());
    return parts.join(QLatin1String(", "));
}

} // namespace frontdesk
