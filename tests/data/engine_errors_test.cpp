// What the user reads when the database engine refuses something: SQLite's
// own English texts turned into Russian, with the names the engine quotes,
// on a real database file.

#include "support/qt_printers.h"

#include "data/clinic_queries.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/errors.h"
#include "data/query.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace data;

namespace {

// One row of the parameterised table. name labels the test instance. run provokes the refusal,
// using either the fixture's connection or the database file's path. message is the exact Russian
// text expected. code is the engine's numeric result code: 1 for general errors and 19 for
// constraint refusals in these cases.
struct EngineErrorCase {
    const char* name;
    std::function<void(const std::shared_ptr<Database>& db, const QString& path)> run;
    const char* message;
    int code;
};

// GoogleTest calls PrintTo to describe a parameter in failure output. Printing only the name keeps
// the std::function out of it.
void PrintTo(const EngineErrorCase& c, std::ostream* os) {
    *os << c.name;
}

// Turns one SQL text into a case's run step. The path argument is ignored because the statement
// goes through the fixture's own connection. The lambda keeps only the pointer, so text must
// outlive the test, which string literals do.
std::function<void(const std::shared_ptr<Database>&, const QString&)> runs(const char* text) {
    return [text](const std::shared_ptr<Database>& db, const QString&) {
        db->exec(QString::fromUtf8(text));
    };
}

// A report's query translated and run once; then another program drops its
// table, and the report is launched again.
void reportQueryAfterTheTableWentAway(const std::shared_ptr<Database>& db, const QString& path) {
    Query q(QStringLiteral("Query9"));
    q.setDatabase(db);
    clinic::queries::applyTo(q, clinic::queries::query9());
    q.setParam(0, Value::date(QDate(2009, 11, 1)));
    q.setParam(1, Value::date(QDate(2009, 11, 30)));
    // The first open succeeds while oper still exists. The refusal expected by the case comes from
    // the second open, after the table is gone.
    q.open();
    q.close();
    // A second connection to the same file, opened and discarded within this one expression, plays
    // the other program.
    Database::openFile(path)->exec(QStringLiteral("DROP TABLE oper"));
    q.open();
}

// The message with its quoted names taken out: whatever Latin is left came
// from the engine's own words.
QString withoutQuotedNames(const QString& message) {
    // Static, so the pattern is built once. It matches each «…» span, so "Поле «O.Cena» не
    // найдено" becomes "Поле  не найдено".
    static const QRegularExpression quoted(QStringLiteral("«[^»]*»"));
    // The copy is needed because remove changes the string in place and message is const.
    return QString(message).remove(quoted);
}

// Each test gets a fresh database file in its own temporary directory. The file holds the clinic
// tables plus a kassa table built to trip each kind of constraint.
class EngineErrors : public testing::TestWithParam<EngineErrorCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_db = Database::openFile(path(), true);
        clinic::createTables(*m_db);
        // Nom is unique on its own and (Naim, Smena) is unique as a pair, so one-column and
        // two-column uniqueness refusals get different texts. Nom is NOT NULL for the empty-field
        // case.
        m_db->exec(QStringLiteral("CREATE TABLE kassa (Nom INTEGER NOT NULL UNIQUE, "
                                  "Naim VARCHAR(35), Smena INTEGER, UNIQUE (Naim, Smena))"));
        // The UniqueFailed insert (Nom 1) and the UniquePairFailed insert ('Утро', 1) both collide
        // with this seeded row.
        m_db->exec(QStringLiteral("INSERT INTO kassa VALUES (1, 'Утро', 1)"));
        // A rule whose RAISE text is Russian: the expected message passes it through after the
        // common prefix.
        m_db->exec(
            QStringLiteral("CREATE TRIGGER kassa_nom BEFORE INSERT ON kassa WHEN NEW.Nom < 0 "
                           "BEGIN SELECT RAISE(ABORT, 'Номер не может быть отрицательным'); END"));
        // A rule whose RAISE text is English: the expected message drops it for the prefix plus
        // "(код 19)", so no Latin reaches the user.
        m_db->exec(
            QStringLiteral("CREATE TRIGGER kassa_smena BEFORE INSERT ON kassa "
                           "WHEN NEW.Smena > 3 BEGIN SELECT RAISE(ABORT, 'bad shift'); END"));
    }

    QString path() const { return m_dir.filePath(QStringLiteral("clinic.sqlite")); }

    // Members are destroyed in reverse order, so the fixture lets go of m_db before the temporary
    // directory and its file are removed.
    QTemporaryDir m_dir;
    std::shared_ptr<Database> m_db;
};

} // namespace

TEST_P(EngineErrors, AreShownInRussianWithTheNamesQuoted) {
    const EngineErrorCase& c = GetParam();
    try {
        c.run(m_db, path());
        // Reached only if run did not throw. An exception other than EngineError is not caught,
        // and GoogleTest reports it as an error.
        FAIL() << "no error";
    } catch (const EngineError& e) {
        EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        EXPECT_EQ(e.code(), c.code);
        // Latin is allowed only inside the quoted names. For example, «oper» in "Таблица «oper» не
        // найдена" is removed before the check, so only the engine's own untranslated words would
        // fail it.
        EXPECT_FALSE(withoutQuotedNames(e.message()).contains(QRegularExpression("[A-Za-z]")))
            << e.message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sqlite, EngineErrors,
    testing::Values(
        EngineErrorCase{"ReportQueryOnAMissingTable", reportQueryAfterTheTableWentAway,
                        "Таблица «oper» не найдена", 1},
        EngineErrorCase{"MissingTable", runs("SELECT Naim FROM proc2"),
                        "Таблица «proc2» не найдена", 1},
        EngineErrorCase{"MissingColumn", runs("SELECT Cena FROM oper"), "Поле «Cena» не найдено",
                        1},
        EngineErrorCase{"MissingColumnOfAnAlias", runs("SELECT O.Cena FROM oper O"),
                        "Поле «O.Cena» не найдено", 1},
        EngineErrorCase{"MissingIndex", runs("DROP INDEX oper_cena"),
                        "Индекс «oper_cena» не найден", 1},
        EngineErrorCase{"NoColumnNamed", runs("INSERT INTO oper (Cena) VALUES (1)"),
                        "В таблице «oper» нет поля «Cena»", 1},
        EngineErrorCase{"SyntaxError", runs("SELEC Naim FROM oper"),
                        "Ошибка в тексте запроса рядом с «SELEC»", 1},
        EngineErrorCase{"UnfinishedText", runs("SELECT Naim FROM"), "Текст запроса не закончен", 1},
        EngineErrorCase{"CheckFailed",
                        runs("INSERT INTO fam VALUES (1, 'Константинопольский К. К. К.')"),
                        "Запись отклонена правилами таблицы: не выполнено условие "
                        "«length(Fio) <= 25»",
                        19},
        EngineErrorCase{"NotNullFailed", runs("INSERT INTO kassa VALUES (NULL, 'Вечер', 2)"),
                        "Запись отклонена правилами таблицы: поле «Nom» таблицы «kassa» должно "
                        "быть заполнено",
                        19},
        EngineErrorCase{"UniqueFailed", runs("INSERT INTO kassa VALUES (1, 'Вечер', 2)"),
                        "Запись отклонена правилами таблицы: значение поля «Nom» таблицы «kassa» "
                        "уже есть в другой записи",
                        19},
        EngineErrorCase{"UniquePairFailed", runs("INSERT INTO kassa VALUES (2, 'Утро', 1)"),
                        "Запись отклонена правилами таблицы: сочетание полей «Naim, Smena» "
                        "таблицы «kassa» уже есть в другой записи",
                        19},
        EngineErrorCase{
            "RussianRuleOfTheDatabase", runs("INSERT INTO kassa VALUES (-1, 'Ночь', 1)"),
            "Запись отклонена правилами таблицы: Номер не может быть отрицательным", 19},
        EngineErrorCase{"EnglishRuleOfTheDatabase", runs("INSERT INTO kassa VALUES (5, 'Ночь', 4)"),
                        "Запись отклонена правилами таблицы (код 19)", 19},
        EngineErrorCase{"AnyOtherEngineText", runs("SELECT Naim FROM oper ORDER BY 5"),
                        "Ошибка базы данных (код 1)", 1}),
    [](const testing::TestParamInfo<EngineErrorCase>& info) {
        // Each case's name becomes its test name, so names may use only letters, digits and
        // underscores.
        return std::string(info.param.name);
    });
