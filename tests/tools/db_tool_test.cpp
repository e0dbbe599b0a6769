// procdesk-db on the engine of the run: creating, filling and checking the
// database of an alias, and copying a clinic between two such databases.
#include "db_tool_support.h"

#include "support/qt_printers.h"
#include "support/scratch_database.h"

#include "data/change_history.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "tools/procdesk-db/db_tool.h"

#include <QSet>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Fixture: a scratch database registered as alias "clinic" in a private alias registry. m_scratch
// is declared before m_aliases, so it is built first and its aliasEntry exists when SetUp runs. It
// is also destroyed last, after the registry has restored PROCDESK_ALIASES.
class DbToolTest : public ::testing::Test {
protected:
    void SetUp() override { m_aliases.add(QStringLiteral("clinic"), m_scratch.aliasEntry()); }

    // Only the command and "--alias clinic"; tests that need other options call runTool
    // themselves.
    ToolRun run(const QString& command) {
        return runTool({command, QStringLiteral("--alias"), QStringLiteral("clinic")});
    }
    // Opens a new connection on each call, so it sees what the tool has committed. It returns
    // column 0 of the first row as an integer, or -1 when there is no row. It is also used for
    // single values such as the schema version or a price.
    qint64 count(const QString& sql) {
        auto db = m_scratch.open();
        data::Statement s(*db, sql);
        return s.step() ? s.columnInt64(0) : -1;
    }
    // year*12+month gives every calendar month its own key; for example, November 2009 is
    // 2009*12+11 = 24119. The set's size is then the number of distinct months that have
    // assignments.
    int assignmentMonths() {
        auto db = m_scratch.open();
        data::Statement s(*db, QStringLiteral("SELECT Date_p FROM oper"));
        QSet<int> months;
        while (s.step()) {
            const QDate day = s.column(0, data::FieldType::Date).toDate();
            months.insert(day.year() * 12 + day.month());
        }
        return int(months.size());
    }

    ScratchDatabase m_scratch;
    AliasFile m_aliases;
};

TEST_F(DbToolTest, CreatesFillsAndChecksANewDatabaseAndNeverTouchesAnExistingOne) {
    // Check on the bare scratch database must fail and name table fam.
    ToolRun empty = run(QStringLiteral("check"));
    EXPECT_EQ(empty.code, dbtool::Failed);
    EXPECT_TRUE(empty.err.contains(QStringLiteral("нет таблицы «fam»"))) << empty.err.toStdString();

    ASSERT_EQ(run(QStringLiteral("create")).code, dbtool::Ok);
    EXPECT_EQ(run(QStringLiteral("check")).code, dbtool::Ok);
    const ToolRun demo = run(QStringLiteral("demo"));
    ASSERT_EQ(demo.code, dbtool::Ok) << demo.err.toStdString();
    const ToolRun check = run(QStringLiteral("check"));
    EXPECT_EQ(check.code, dbtool::Ok) << check.err.toStdString();
    EXPECT_TRUE(check.out.contains(QStringLiteral("в порядке"))) << check.out.toStdString();

    // The demo data is checked with lower bounds and relations, not exact counts.
    EXPECT_GE(count(QStringLiteral("SELECT count(*) FROM fam")), 24);
    EXPECT_GE(count(QStringLiteral("SELECT count(*) FROM proc WHERE Mask = 'p'")), 5);
    EXPECT_GE(count(QStringLiteral("SELECT count(*) FROM proc WHERE Mask = 'y'")), 5);
    // Every procd name must also appear in proc.
    EXPECT_EQ(count(QStringLiteral(
                  "SELECT count(*) FROM procd WHERE Naim NOT IN (SELECT Naim FROM proc)")),
              0);
    // The November 2009 range must hold priced children's ('p') rows.
    EXPECT_GT(count(QStringLiteral(
                  "SELECT count(*) FROM oper WHERE Date_p BETWEEN '2009-11-01' AND '2009-11-30' "
                  "AND Cena_d IS NOT NULL AND Mask = 'p'")),
              0)
        << "the default report period shows children's procedures too";
    EXPECT_GE(assignmentMonths(), 3);

    // The oper count is taken before create and demo are repeated, so the last line can show that
    // both refusals added nothing.
    const qint64 rows = count(QStringLiteral("SELECT count(*) FROM oper"));
    const ToolRun again = run(QStringLiteral("create"));
    EXPECT_EQ(again.code, dbtool::Failed);
    EXPECT_TRUE(again.err.contains(QStringLiteral("уже существует"))) << again.err.toStdString();
    EXPECT_EQ(run(QStringLiteral("demo")).code, dbtool::Failed);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM oper")), rows);
}

// A database made before versions were kept: the name index without the row
// id, no keys to find cards by name, no version. Upgrade makes it as create
// would, keeps every row, and a second run has nothing to do.
TEST_F(DbToolTest, UpgradeBringsAnEarlierDatabaseUpToDateOnceAndKeepsItsRows) {
    // Upgrade needs existing tables, so it fails before create.
    EXPECT_EQ(run(QStringLiteral("upgrade")).code, dbtool::Failed) << "no tables to upgrade";
    ASSERT_EQ(run(QStringLiteral("create")).code, dbtool::Ok);
    ASSERT_EQ(run(QStringLiteral("demo")).code, dbtool::Ok);
    {
        // Takes the database back to the earlier shape described above. The inner scope ends this
        // connection before the tool opens the database.
        auto db = m_scratch.open();
        db->exec(QStringLiteral("DROP TABLE procdesk_schema"));
        db->exec(QStringLiteral("DROP INDEX oper_naim"));
        db->exec(QStringLiteral("CREATE INDEX oper_naim ON oper (Naim, Mask, Date_p)"));
        db->exec(QStringLiteral("DROP INDEX fam_kurs"));
        dropCardSearchKeys(*db);
        dropChangeHistory(*db);
    }
    const qint64 rows = count(QStringLiteral("SELECT count(*) FROM oper"));

    // The first upgrade must report the step from version 1 to the current version and each repair
    // it made.
    const ToolRun first = run(QStringLiteral("upgrade"));
    ASSERT_EQ(first.code, dbtool::Ok) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(
        QStringLiteral("с версии схемы 1 до %1").arg(data::clinic::schemaVersion())))
        << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("созданы ключи поиска карт по фамилии")));
    EXPECT_TRUE(first.out.contains(QStringLiteral("перестроен индекс «oper_naim»")));
    EXPECT_TRUE(first.out.contains(QStringLiteral("создан индекс «fam_kurs»")));
    EXPECT_TRUE(first.out.contains(QStringLiteral("создан журнал изменений")));
    {
        auto db = m_scratch.open();
        // Only the first two columns are compared: the rebuilt oper_naim must start with Naim and
        // then Nomer.
        EXPECT_EQ(db->indexColumns(QStringLiteral("oper"), QStringLiteral("oper_naim")).mid(0, 2),
                  (QStringList{QStringLiteral("Naim"), QStringLiteral("Nomer")}));
        EXPECT_EQ(db->indexColumns(QStringLiteral("fam"), QStringLiteral("fam_kurs")),
                  QStringList{QStringLiteral("N_kurs")});
    }
    EXPECT_EQ(count(QStringLiteral("SELECT version FROM procdesk_schema")),
              data::clinic::schemaVersion());
    // One key with Word = 1 is expected per card, so their count must equal the number of fam
    // rows.
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM fam_words WHERE Word = 1")),
              count(QStringLiteral("SELECT count(*) FROM fam")))
        << "every stored card has its keys";
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM oper")), rows);
    EXPECT_EQ(run(QStringLiteral("check")).code, dbtool::Ok);

    // A second upgrade must find nothing to do and must leave the version table with a single row.
    const ToolRun second = run(QStringLiteral("upgrade"));
    EXPECT_EQ(second.code, dbtool::Ok);
    EXPECT_TRUE(second.out.contains(QStringLiteral("не требует обновления")))
        << second.out.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM procdesk_schema")), 1);

    // With the stored version set to 99, upgrade must refuse to touch a schema it reads as made by
    // a newer program.
    m_scratch.open()->exec(QStringLiteral("UPDATE procdesk_schema SET version = 99"));
    const ToolRun newer = run(QStringLiteral("upgrade"));
    EXPECT_EQ(newer.code, dbtool::Failed);
    EXPECT_TRUE(newer.err.contains(QStringLiteral("более новой версией программы")))
        << newer.err.toStdString();
}

// Keys that no longer match the cards (a trigger dropped by hand, a key
// edited) find the wrong cards: check says so, upgrade makes them again.
// The history as a person reads it, newest first; a mistaken price put back
// from the command line, once; wrong options refused before anything is read.
TEST_F(DbToolTest, HistoryListsChangesAndPutsAReplacedRowBack) {
    // Starts from an empty created database and makes four changes by plain SQL; the change
    // history records them.
    ASSERT_EQ(run(QStringLiteral("create")).code, dbtool::Ok);
    std::int64_t mistake = 0;
    {
        auto db = m_scratch.open();
        db->exec(QStringLiteral("INSERT INTO proc (Nom, Naim, Cena_v, Cena_d, Mask) VALUES "
                                "(1, 'Массаж', 300, 200, 'p')"));
        db->exec(QStringLiteral("UPDATE proc SET Cena_v = 3000 WHERE Nom = 1"));
        db->exec(QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (12.5, 'Орлов О. О.')"));
        db->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) VALUES "
                                "(12.5, 'Массаж', '2009-11-02', 300, 'p')"));
        // The restore below expects this entry to be the Cena_v update from 300 to 3000.
        mistake = data::clinic::ChangeHistory::read(*db, {})[2].id;
    }
    // Prefixes every call with the history command and the clinic alias.
    const auto history = [&](QStringList args) {
        return runTool(QStringList{QStringLiteral("history"), QStringLiteral("--alias"),
                                   QStringLiteral("clinic")}
                       << args);
    };
    const ToolRun prices = history({QStringLiteral("--table"), QStringLiteral("proc")});
    ASSERT_EQ(prices.code, dbtool::Ok) << prices;
    // Positions in the output show the order: the insert of row 1 must appear after its change,
    // that is, newest first.
    const int changed =
        int(prices.out.indexOf(QStringLiteral("Изменена строка 1 таблицы «proc» (прейскурант)")));
    EXPECT_GE(changed, 0) << prices;
    EXPECT_GT(prices.out.indexOf(QStringLiteral("Добавлена строка 1 таблицы «proc»")), changed)
        << "newest first";
    // A prefix match on the changed price only; unchanged fields such as Naim are left out of the
    // listing.
    EXPECT_TRUE(prices.out.contains(QStringLiteral("Cena_v: 300,00 → 3")));
    EXPECT_FALSE(prices.out.contains(QStringLiteral("Naim: «Массаж» →"))) << "unchanged fields";
    // The entry number must be shown, since --restore takes it.
    EXPECT_TRUE(prices.out.contains(QStringLiteral("№ %1 ").arg(mistake)));

    // A card number with a decimal comma matches N_kurs 12.5. The result holds that card's fam and
    // oper rows but no proc rows.
    const ToolRun card = history({QStringLiteral("--card"), QStringLiteral("12,5")});
    EXPECT_TRUE(card.out.contains(QStringLiteral("таблицы «oper»"))) << card;
    EXPECT_TRUE(card.out.contains(QStringLiteral("Date_p: 02.11.2009")));
    EXPECT_TRUE(card.out.contains(QStringLiteral("Fio: «Орлов О. О.»")));
    EXPECT_FALSE(card.out.contains(QStringLiteral("«proc»")));
    // The oper row dated November 2009 is not found by a 2009 range, so the range does not select
    // by Date_p.
    EXPECT_TRUE(history({QStringLiteral("--from"), QStringLiteral("2009-01-01"),
                         QStringLiteral("--to"), QStringLiteral("2009-12-31")})
                    .out.contains(QStringLiteral("Изменений не найдено")));

    // Restoring the price update puts Cena_v back to 300. Trying the same entry again fails,
    // because the restore itself changed the row after it.
    const ToolRun restore = history({QStringLiteral("--restore"), QString::number(mistake)});
    ASSERT_EQ(restore.code, dbtool::Ok) << restore;
    EXPECT_TRUE(restore.out.contains(QStringLiteral("отменено"))) << restore;
    EXPECT_EQ(count(QStringLiteral("SELECT Cena_v FROM proc WHERE Nom = 1")), 300);
    const ToolRun twice = history({QStringLiteral("--restore"), QString::number(mistake)});
    EXPECT_EQ(twice.code, dbtool::Failed);
    EXPECT_TRUE(twice.err.contains(QStringLiteral("изменена после него"))) << twice;

    // Each of these must give Usage: month 13, a table name with a dot, a card that is not a
    // number, a restore id that is not a number, and --restore combined with --card.
    for (const QStringList& wrong :
         {QStringList{QStringLiteral("--from"), QStringLiteral("2009-13-01")},
          QStringList{QStringLiteral("--table"), QStringLiteral("oper.db")},
          QStringList{QStringLiteral("--card"), QStringLiteral("двенадцать")},
          QStringList{QStringLiteral("--restore"), QStringLiteral("x")},
          QStringList{QStringLiteral("--restore"), QString::number(mistake),
                      QStringLiteral("--card"), QStringLiteral("12")}})
        EXPECT_EQ(history(wrong).code, dbtool::Usage) << wrong.join(u' ').toStdString();
}

TEST_F(DbToolTest, CheckFindsStaleCardSearchKeysAndUpgradeMakesThemAgain) {
    ASSERT_EQ(run(QStringLiteral("create")).code, dbtool::Ok);
    ASSERT_EQ(run(QStringLiteral("demo")).code, dbtool::Ok);
    // The key count is taken before the damage, so that after upgrade the rebuilt keys can be
    // shown to be exactly as many again.
    const qint64 keys = count(QStringLiteral("SELECT count(*) FROM fam_words"));
    // One key of the lowest card gets a foreign folded form, and every key of the highest card is
    // deleted, all in a single exec.
    m_scratch.open()->exec(QStringLiteral(
        "UPDATE fam_words SET Folded = 'чужой' WHERE Card = (SELECT min(Card) FROM fam_words); "
        "DELETE FROM fam_words WHERE Card = (SELECT max(Card) FROM fam_words)"));

    const ToolRun check = run(QStringLiteral("check"));
    EXPECT_EQ(check.code, dbtool::Failed);
    EXPECT_TRUE(
        check.err.contains(QStringLiteral("ключи поиска карт по фамилии расходятся с картами")))
        << check.err.toStdString();
    // Upgrade must say it rebuilt the keys, even though the schema version is already current.
    const ToolRun upgrade = run(QStringLiteral("upgrade"));
    EXPECT_TRUE(upgrade.out.contains(QStringLiteral("перестроены ключи поиска карт по фамилии")))
        << upgrade.out.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM fam_words")), keys);
    EXPECT_EQ(run(QStringLiteral("check")).code, dbtool::Ok);
}

// A way to break a database, for each engine that can be broken so; null
// where it cannot.
struct BrokenCase {
    // Also the test name suffix, through the generator lambda below.
    const char* name;
    // SQL that breaks the database on SQLite, or null to skip the case there.
    const char* sqlite;
    // SQL that breaks the database on the server engine, or null to skip the case there.
    const char* server;
    // Text that check's error output must contain.
    const char* problem;
};

// Prints only the case name in gtest messages.
void PrintTo(const BrokenCase& c, std::ostream* os) {
    *os << c.name;
}

class DbToolCheckTest : public DbToolTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(DbToolCheckTest, SaysWhatIsWrong) {
    // The SQL is chosen by the engine of the run; a null entry skips the case, not fails it.
    const char* sql = ScratchDatabase::onServer() ? GetParam().server : GetParam().sqlite;
    if (!sql)
        GTEST_SKIP() << "not a way to break a database on "
                     << ScratchDatabase::engineName().toStdString();
    ASSERT_EQ(run(QStringLiteral("create")).code, dbtool::Ok);
    // The damage is done after create, so check's complaint comes from that damage alone.
    m_scratch.open()->exec(QString::fromUtf8(sql));
    const ToolRun check = run(QStringLiteral("check"));
    EXPECT_EQ(check.code, dbtool::Failed);
    EXPECT_TRUE(check.err.contains(QString::fromUtf8(GetParam().problem)))
        << check.err.toStdString();
}

// On SQLite, MissingField first removes fam_words and the triggers built on fam before dropping
// Fio; the server case drops the column directly.
INSTANTIATE_TEST_SUITE_P(
    Cases, DbToolCheckTest,
    ::testing::Values(
        BrokenCase{"MissingTable", "DROP TABLE procd", "DROP TABLE procd", "нет таблицы «procd»"},
        BrokenCase{"MissingIndex", "DROP INDEX kurs_op", "DROP INDEX kurs_op",
                   "нет индекса «kurs_op»"},
        BrokenCase{"MissingField",
                   "DROP TABLE fam_words; DROP TRIGGER fam_words_kept_insert; "
                   "DROP TRIGGER fam_words_kept_update; DROP TRIGGER fam_words_kept_delete; "
                   "DROP TRIGGER history_of_fam_insert; DROP TRIGGER history_of_fam_update; "
                   "DROP TRIGGER history_of_fam_delete; ALTER TABLE fam DROP COLUMN Fio",
                   "ALTER TABLE fam DROP COLUMN Fio", "нет поля Fio"},
        BrokenCase{"BadDate",
                   "INSERT INTO oper (N_kurs, Naim, Date_p) VALUES (1, 'x', '31.11.2009')", nullptr,
                   "с неверной датой"},
        BrokenCase{"PriceNotMoney", nullptr,
                   "ALTER TABLE oper ALTER COLUMN Cena_v TYPE double precision",
                   "поле oper.Cena_v объявлено не так: ожидается число, денежное"}),
    [](const auto& info) { return std::string(info.param.name); });

// A clinic with demo data and gaps in every table's row ids ("clinic"), and
// a database with the tables and no rows ("copy"), on the engine of the run.
class DbToolCopyTest : public DbToolTest {
protected:
    // The base SetUp must run first, so that "clinic" is registered before these runs use it. The
    // gaps are punched in the source only, and the target gets its tables but no rows.
    void SetUp() override {
        DbToolTest::SetUp();
        m_aliases.add(QStringLiteral("copy"), m_target.aliasEntry());
        ASSERT_EQ(run(QStringLiteral("create")).code, dbtool::Ok);
        ASSERT_EQ(run(QStringLiteral("demo")).code, dbtool::Ok);
        punchGaps(*m_scratch.open());
        ASSERT_EQ(
            runTool({QStringLiteral("create"), QStringLiteral("--alias"), QStringLiteral("copy")})
                .code,
            dbtool::Ok);
    }

    ToolRun copy() {
        return runTool({QStringLiteral("copy"), QStringLiteral("--from"), QStringLiteral("clinic"),
                        QStringLiteral("--to"), QStringLiteral("copy")});
    }
    // Opens a new connection each time, so it reads what the tool committed.
    static QMap<QString, QStringList> rowsOf(const ScratchDatabase& scratch) {
        return clinicRows(*scratch.open());
    }

    // A second scratch database on the same engine, reached through the alias "copy".
    ScratchDatabase m_target;
};

// Every table must match row for row, ids included. The output must show a two-space indented
// "table: count" line for each table. Afterwards the target's next insert must get the id after
// the last copied row.
TEST_F(DbToolCopyTest, CopiesEveryRowWithItsIdAndNewRowsFollowTheLast) {
    const ToolRun copied = copy();
    ASSERT_EQ(copied.code, dbtool::Ok) << copied.err.toStdString();
    const auto source = rowsOf(m_scratch);
    const auto target = rowsOf(m_target);
    for (const QString& table : data::clinic::tableNames()) {
        EXPECT_EQ(target[table], source[table]) << table.toStdString();
        EXPECT_TRUE(
            copied.out.contains(QStringLiteral("  %1: %2\n").arg(table).arg(source[table].size())))
            << copied.out.toStdString();
    }
    EXPECT_EQ(newRowIdProblems(*m_target.open()), QStringList());
}

TEST_F(DbToolCopyTest, RefusesATargetThatHasRowsAndLeavesItAsItWas) {
    // A single procd row is enough for the target to be refused.
    m_target.open()->exec(QStringLiteral("INSERT INTO procd (Naim) VALUES ('Уже здесь')"));
    const auto before = rowsOf(m_target);
    const ToolRun refused = copy();
    EXPECT_EQ(refused.code, dbtool::Failed);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("уже есть записи (таблица «procd»)")))
        << refused.err.toStdString();
    // The refusal must leave the target exactly as before.
    EXPECT_EQ(rowsOf(m_target), before);
}

// The last table to be copied refuses its last row (which punchGaps keeps):
// the three tables copied before must go too, and a later copy must find the
// target as new.
TEST_F(DbToolCopyTest, ARowTheTargetRefusesLeavesTheTargetEmpty) {
    // On the server the rule is a CHECK constraint; on SQLite it is a trigger that aborts the
    // insert.
    const QString refuseRule =
        ScratchDatabase::onServer()
            ? QStringLiteral(
                  "ALTER TABLE procd ADD CONSTRAINT no_laser CHECK (Naim <> 'Лазеротерапия')")
            : QStringLiteral(
                  "CREATE TRIGGER no_laser BEFORE INSERT ON procd "
                  "WHEN NEW.Naim = 'Лазеротерапия' BEGIN SELECT RAISE(ABORT, 'no'); END");
    m_target.open()->exec(refuseRule);
    // The source must hold a Лазеротерапия row, or the rule would never fire and the test would
    // prove nothing.
    ASSERT_FALSE(tableRows(*m_scratch.open(), QStringLiteral("procd"))
                     .filter(QStringLiteral("Лазеротерапия"))
                     .isEmpty());

    const ToolRun refused = copy();
    EXPECT_EQ(refused.code, dbtool::Failed);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Таблица «procd» не скопирована")))
        << refused.err.toStdString();
    // After the failure every table of the target must be empty, not only procd.
    for (const auto& rows : rowsOf(m_target))
        EXPECT_EQ(rows, QStringList());

    // With the rule removed, the same copy must succeed, which shows the failed attempt left the
    // target as new.
    m_target.open()->exec(ScratchDatabase::onServer()
                              ? QStringLiteral("ALTER TABLE procd DROP CONSTRAINT no_laser")
                              : QStringLiteral("DROP TRIGGER no_laser"));
    const ToolRun copied = copy();
    ASSERT_EQ(copied.code, dbtool::Ok) << copied.err.toStdString();
    EXPECT_EQ(rowsOf(m_target), rowsOf(m_scratch));
    EXPECT_EQ(newRowIdProblems(*m_target.open()), QStringList());
}

// A target that stores something else than it is given: the comparison
// before the commit finds it, and nothing stays.
TEST_F(DbToolCopyTest, ACopyThatDoesNotAddUpIsNotKept) {
    // Each oper insert ends up with Cena_v one higher. On the server a BEFORE trigger changes NEW;
    // on SQLite an AFTER trigger updates the row by rowid.
    m_target.open()->exec(
        ScratchDatabase::onServer()
            ? QStringLiteral("CREATE FUNCTION dearer() RETURNS trigger LANGUAGE plpgsql AS "
                             "$$BEGIN NEW.Cena_v := NEW.Cena_v + 1; RETURN NEW; END$$; "
                             "CREATE TRIGGER dearer BEFORE INSERT ON oper FOR EACH ROW EXECUTE "
                             "FUNCTION dearer()")
            : QStringLiteral("CREATE TRIGGER dearer AFTER INSERT ON oper BEGIN "
                             "UPDATE oper SET Cena_v = Cena_v + 1 WHERE rowid = NEW.rowid; END"));
    const ToolRun refused = copy();
    EXPECT_EQ(refused.code, dbtool::Failed);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("Копия не совпадает")))
        << refused.err.toStdString();
    // The mismatch must be named as oper's Cena_v sum; Cena_d, which the trigger leaves alone,
    // must not be reported.
    EXPECT_TRUE(refused.err.contains(QStringLiteral("таблица «oper»: сумма Cena_v")))
        << refused.err.toStdString();
    EXPECT_FALSE(refused.err.contains(QStringLiteral("сумма Cena_d"))) << refused.err.toStdString();
    // Nothing from the failed copy may stay in any table.
    for (const auto& rows : rowsOf(m_target))
        EXPECT_EQ(rows, QStringList());
}

TEST_F(DbToolCopyTest, RefusesATargetWithoutTheTables) {
    // A scratch database on which create never ran, so it has no tables at all.
    ScratchDatabase bare;
    m_aliases.add(QStringLiteral("bare"), bare.aliasEntry());
    const ToolRun refused =
        runTool({QStringLiteral("copy"), QStringLiteral("--from"), QStringLiteral("clinic"),
                 QStringLiteral("--to"), QStringLiteral("bare")});
    EXPECT_EQ(refused.code, dbtool::Failed);
    // The error must say the target is not ready and must name table fam.
    EXPECT_TRUE(refused.err.contains(QStringLiteral("не готова"))) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("нет таблицы «fam»")))
        << refused.err.toStdString();
}

} // namespace
