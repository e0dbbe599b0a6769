// The main window when the machine fails it: a full disk, failing reads and
// writes, a read-only database file and folder, another program holding the
// database past the wait, the row locks' file gone or closed. Each fault
// meets a row the user has typed or picked, or a move to another card: the
// window says what happened in Russian, keeps the row, does it once the
// fault is gone, and the file stays whole.
#include "clinic_window.h"

#include "support/environment_faults.h"
#include "support/fault_vfs.h"

#include "controls/db_edit.h"
#include "controls/db_lookup_combo_box.h"
#include "controls/month_calendar.h"
#include "data/database.h"
#include "data/row_lock.h"
#include "data/sqlite/file_row_locks.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using Button = controls::DBNavigator::Button;
using State = data::Dataset::State;

namespace {

const QDate kDay(2009, 11, 20);
const QString kCardNumber = QStringLiteral("8192");
const QString kCardName = QStringLiteral("Кузнецова А. А.");

// What a fault stands in the way of, and what an action of the user needs.
enum Needs { Reading = 1, Writing = 2, RowLocks = 4 };

// A fault put in place while the window runs; taken away when the token goes.
using Token = std::shared_ptr<void>;

struct Fault {
    const char* name;
    std::function<Token(const QString& database)> apply;
    // The error box's text for an action the fault stands in the way of.
    std::function<QString(const QString& database)> message;
    int hinders; // Needs
};

Token injected(faultvfs::Fault fault, bool journalsToo = false, int after = 0) {
    return std::make_shared<faultvfs::Armed>(faultvfs::Setting{fault, journalsToo, after});
}

// A file's mode for the token's life, binding this thread even as root.
Token mode(const QString& path, int bits) {
    struct Held {
        Held(const QString& path, int bits) : mode(path, bits) {}
        ModesBindThisThread binding;
        ModeFor mode;
    };
    return std::make_shared<Held>(path, bits);
}

QString lockFile(const QString& database) {
    return database + QStringLiteral("-locks");
}

QString diskFull(const QString& db) {
    return QStringLiteral("Недостаточно места на диске для записи в базу данных «%1».").arg(db);
}

QString ioError(const QString& db) {
    return QStringLiteral("Ошибка ввода-вывода при работе с базой данных «%1».").arg(db);
}

QString nothing(const QString&) {
    return QString();
}

const std::vector<Fault>& faults() {
    static const std::vector<Fault> all = {
        // The journal is written first: nothing of the database is touched.
        {"DiskFullOnTheJournal",
         [](const QString&) { return injected(faultvfs::Fault::DiskFull, true); }, diskFull,
         Writing},
        // The journal is whole, the database half written: it is rolled back.
        {"DiskFullOnTheDatabase",
         [](const QString&) { return injected(faultvfs::Fault::DiskFull, false, 1); }, diskFull,
         Writing},
        {"WriteError",
         [](const QString&) { return injected(faultvfs::Fault::WriteError, false, 1); }, ioError,
         Writing},
        // Every transaction begins by reading the file's header.
        {"ReadError", [](const QString&) { return injected(faultvfs::Fault::ReadError); }, ioError,
         Reading | Writing},
        // The file open already stays writable, but no journal can be made
        // beside it.
        {"ReadOnlyFileAndFolder",
         [](const QString& db) -> Token {
             return std::make_shared<std::pair<Token, Token>>(
                 mode(db, 0400), mode(QFileInfo(db).absolutePath(), 0500));
         },
         [](const QString& db) {
             return QStringLiteral(
                        "База данных «%1» открыта только для чтения: изменения не сохранены.")
                 .arg(db);
         },
         Writing},
        {"HeldByAnotherProgramPastTheWait",
         [](const QString& db) -> Token {
             auto other = std::make_shared<OtherProgramHoldingTheDatabase>(db);
             EXPECT_TRUE(other->holding()) << other->said().toStdString();
             return other;
         },
         [](const QString& db) {
             return QStringLiteral("База данных «%1» занята другой программой, повторите попытку.")
                 .arg(db);
         },
         Reading | Writing},
        // Row locks go on in a file made again (see WindowLockFile below).
        {"LockFileRemoved",
         [](const QString& db) -> Token {
             EXPECT_TRUE(QFile::remove(lockFile(db)));
             return nullptr;
         },
         nothing, 0},
        // Row locks go on as read locks, which still meet another's write lock.
        {"LockFileReadOnly", [](const QString& db) { return mode(lockFile(db), 0400); }, nothing,
         0},
        {"LockFileUnreadable", [](const QString& db) { return mode(lockFile(db), 0); },
         [](const QString& db) {
             return QStringLiteral("Не удаётся открыть файл блокировок «%1»: Отказано в доступе.")
                 .arg(lockFile(db));
         },
         RowLocks},
    };
    return all;
}

// What the user does when the fault strikes: a step that fails, what stays on
// the screen, the same step again once the fault is gone, and what is stored.
struct Action {
    const char* name;
    std::function<void(ClinicWindow&)> prepare;
    std::function<void(ClinicWindow&)> act;
    std::function<void(ClinicWindow&)> expectKept;
    std::function<void(ClinicWindow&)> expectDone;
    int needs; // Needs
};

// A pick stores the row itself; picking again is how the user retries. A
// fault that stops reading keeps the list from opening.
void pickMassage(ClinicWindow& c) {
    c.openList(c.form()->DBLookupComboBox1);
    if (c.form()->DBLookupComboBox1->isListOpen())
        c.choose(c.form()->DBLookupComboBox1, QStringLiteral("Массаж"));
}

const std::vector<Action>& actions() {
    static const std::vector<Action> all = {
        {"TypedCardPosted",
         [](ClinicWindow& c) {
             c.press(c.form()->DBNavigator1, Button::Insert);
             c.form()->DBEdit1->setFocus();
             c.type(kCardNumber);
             c.form()->DBEdit2->setFocus();
             c.type(kCardName);
         },
         [](ClinicWindow& c) { c.press(c.form()->DBNavigator1, Button::Post); },
         [](ClinicWindow& c) {
             EXPECT_EQ(c.form()->Table1->state(), State::Insert);
             EXPECT_EQ(c.form()->DBEdit1->text(), kCardNumber);
             EXPECT_EQ(c.form()->DBEdit2->text(), kCardName);
             EXPECT_EQ(c.cardCount(), 3);
         },
         [](ClinicWindow& c) {
             EXPECT_EQ(c.form()->Table1->state(), State::Browse);
             EXPECT_EQ(c.cardCount(), 4);
             EXPECT_EQ(c.form()->DBEdit2->text(), kCardName);
         },
         Reading | Writing},
        // A card without assignments: the pick makes its first row.
        {"PickOnANewRow", [](ClinicWindow& c) { c.press(c.form()->DBNavigator1, Button::Last); },
         pickMassage, [](ClinicWindow& c) { EXPECT_EQ(c.assignmentsOf(4096), QStringList()); },
         [](ClinicWindow& c) {
             EXPECT_EQ(c.assignmentsOf(4096), QStringList{"4096|Массаж|2009-11-20|150||p"});
             EXPECT_EQ(c.form()->Table2->state(), State::Insert) << "the next empty row";
         },
         Reading | Writing},
        // The first pick on a card replaces its current row, which is locked.
        {"PickOverAStoredRow", [](ClinicWindow&) {}, pickMassage,
         [](ClinicWindow& c) {
             EXPECT_EQ(c.assignmentsOf(1024), (QStringList{"1024|Массаж|2009-11-02|150||p",
                                                           "1024|Ванна|2009-11-03|200||p"}));
         },
         [](ClinicWindow& c) {
             EXPECT_EQ(c.assignmentsOf(1024), (QStringList{"1024|Массаж|2009-11-20|150||p",
                                                           "1024|Ванна|2009-11-03|200||p"}));
         },
         Reading | Writing | RowLocks},
        {"MoveToTheNextCard", [](ClinicWindow&) {},
         [](ClinicWindow& c) { c.press(c.form()->DBNavigator1, Button::Next); },
         [](ClinicWindow& c) { EXPECT_EQ(c.form()->DBEdit1->text(), QStringLiteral("1024")); },
         [](ClinicWindow& c) { EXPECT_EQ(c.form()->DBEdit1->text(), QStringLiteral("2048")); },
         Reading},
    };
    return all;
}

struct Case {
    const Fault* fault;
    const Action* action;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.fault->name << "_" << c.action->name;
}

std::vector<Case> cases() {
    std::vector<Case> all;
    for (const Fault& f : faults())
        for (const Action& a : actions())
            all.push_back({&f, &a});
    return all;
}

class WindowUnderFault : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { faultvfs::install(); }
};

} // namespace

// A fault that stands in the way of the action is said once, and the action
// works when repeated without it; one that does not is never said.
TEST_P(WindowUnderFault, SaysWhyKeepsTheRowAndStoresItOnceTheFaultIsGone) {
    const Fault& fault = *GetParam().fault;
    const Action& action = *GetParam().action;
    ClinicWindow clinic;
    TForm1* form = clinic.form();
    form->MonthCalendar1->setDate(kDay);
    const QString path = form->Table1->database()->path();
    // The program waits 3 s for another program's lock; a fifth of a second
    // shows the same.
    form->Table1->database()->setBusyTimeout(200);
    action.prepare(clinic);
    ASSERT_TRUE(clinic.errors().isEmpty()) << clinic.errors().join(u'\n').toStdString();

    const QString expected = (fault.hinders & action.needs) ? fault.message(path) : QString();
    {
        const Token applied = fault.apply(path);
        action.act(clinic);
        EXPECT_EQ(clinic.errors(), expected.isEmpty() ? QStringList() : QStringList{expected});
    }
    if (!expected.isEmpty()) {
        action.expectKept(clinic);
        clinic.clearErrors();
        action.act(clinic);
        EXPECT_EQ(clinic.errors(), QStringList());
    }
    action.expectDone(clinic);
    EXPECT_EQ(integrityOf(path), QStringLiteral("ok"));
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowUnderFault, ::testing::ValuesIn(cases()),
                         [](const auto& info) {
                             return std::string(info.param.fault->name) + "_" +
                                    info.param.action->name;
                         });

// The row locks' file removed while the window has it open: a row the window
// changes afterwards is still refused to another program, which can only
// open the file made again.
TEST(WindowLockFile, RemovedWhileOpenTheWindowsRowsStayLocked) {
    ClinicWindow clinic;
    TForm1* form = clinic.form();
    const QString path = form->Table1->database()->path();
    const auto rename = [&](const QString& name) {
        form->DBEdit2->setFocus();
        form->DBEdit2->selectAll();
        clinic.type(name);
        ASSERT_EQ(form->Table1->state(), State::Edit);
    };
    rename(QStringLiteral("Иванова И. И."));
    clinic.press(form->DBNavigator1, Button::Post);
    ASSERT_TRUE(QFile::remove(lockFile(path)));

    rename(QStringLiteral("Иванов И. И."));
    data::sqlite::FileRowLocks other(lockFile(path), 0600);
    EXPECT_THROW(other.lock(QStringLiteral("fam"), form->Table1->rowId()), data::RowLockedError);
    clinic.press(form->DBNavigator1, Button::Post);
    EXPECT_NO_THROW(other.lock(QStringLiteral("fam"), form->Table1->rowId()));
    EXPECT_EQ(clinic.errors(), QStringList());
}

// A program started on a database it may only read: a typed card is refused
// and stays on the screen, and closing the window does not drop it unsaid.
// (The engine keeps a file it opened for reading as it was opened: the row is
// stored by a program started again once the file is writable.)
TEST(WindowOnAReadOnlyDatabase, RefusesThePostAndNeverDropsTheRowUnsaid) {
    ModesBindThisThread binding;
    std::unique_ptr<ModeFor> readOnly;
    ClinicWindow clinic(ClinicWindow::standardRows(), [&](const QString& path) {
        readOnly = std::make_unique<ModeFor>(path, 0400);
    });
    TForm1* form = clinic.form();
    const QString path = form->Table1->database()->path();
    const QString refused =
        QStringLiteral("База данных «%1» открыта только для чтения: изменения не сохранены.")
            .arg(path);
    ASSERT_EQ(clinic.errors(), QStringList());
    clinic.press(form->DBNavigator1, Button::Insert);
    form->DBEdit1->setFocus();
    clinic.type(kCardNumber);
    form->DBEdit2->setFocus();
    clinic.type(kCardName);

    clinic.press(form->DBNavigator1, Button::Post);
    EXPECT_EQ(clinic.errors(), QStringList{refused});
    EXPECT_EQ(form->Table1->state(), State::Insert);
    EXPECT_EQ(form->DBEdit2->text(), kCardName);

    clinic.clearErrors();
    EXPECT_FALSE(form->close());
    EXPECT_EQ(clinic.errors(), QStringList{refused});
    EXPECT_EQ(form->DBEdit2->text(), kCardName);

    clinic.press(form->DBNavigator1, Button::Cancel);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(clinic.cardCount(), 3);
    EXPECT_EQ(integrityOf(path), QStringLiteral("ok"));
}
