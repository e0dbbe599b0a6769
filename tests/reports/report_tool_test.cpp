// procdesk-report run as the user runs it: the real binary, without a
// display, on a small clinic database.
#include "templates_fixture.h"

#include "tools/procdesk-db/db_tool.h"

#include "support/qt_printers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

struct ToolRun {
    // Stays -1 when the tool does not finish within the time limit; run sets -2 when it crashes,
    // so neither can be mistaken for an exit code the tool returns.
    int exitCode = -1;
    QString out;
    QString err;
};

// Whitespace of extracted PDF text differs by layout; compare words.
QString words(const QString& text) {
    // simplified() trims both ends and turns every run of whitespace, newlines included, into one
    // space.
    return text.simplified();
}

} // namespace

class ReportTool : public ClinicDatabaseTest {
protected:
    void SetUp() override {
        ClinicDatabaseTest::SetUp();
        // Two cards and five rows. The report expectations below follow from these amounts, e.g.
        // card 1001 totals 100 + 150 = 250,00, and the month's adult procedures count 3 with 100 +
        // 150 + 250.5 = 500,50.
        transaction([&] {
            card(1001, "Иванов И. И.");
            card(1002, "Петрова А. Б.");
            adultProcedure(1001, "Массаж", day(3), 100);
            adultProcedure(1001, "Душ Шарко", day(4), 150);
            adultProcedure(1002, "Душ Шарко", day(4), 250.5);
            childrensProcedure(1002, "Ингаляция", day(5), 60);
            adultService(1002, "Анализ крови", day(6), 200);
        });
    }

    ToolRun run(const QStringList& args, const QString& locale = QStringLiteral("ru_RU.UTF-8")) {
        // Starts from the caller's environment but removes the display variables, so the run
        // matches a headless user and the tool must pick its own platform.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The tool needs no display and picks its own platform.
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(QString::fromLatin1(name));
        // LC_ALL overrides any LC_* variable inherited from the caller, so the locale argument
        // alone decides number and date formats.
        env.insert(QStringLiteral("LANG"), locale);
        env.insert(QStringLiteral("LC_ALL"), locale);
        // Keeps the tool's runtime directory inside the test folder.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_clinic->directory().path());
        // Points the tool at the folder's aliases.ini, which several tests append sections to
        // before running it.
        env.insert(QStringLiteral("PROCDESK_ALIASES"),
                   m_clinic->directory().filePath(QStringLiteral("aliases.ini")));
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(PROCDESK_BINARY_DIR "/procdesk-report"), args);
        ToolRun r;
        // On a timeout the process is killed and reaped before the QProcess goes out of scope, and
        // r comes back with exitCode -1 and empty output.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        // exitCode() means something only after a normal exit; a crash is reported as -2.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    QString pdf() const { return m_clinic->directory().filePath(QStringLiteral("report.pdf")); }
    QString inFolder(const QString& name) const { return m_clinic->directory().filePath(name); }

    // The folder's files with a digest of each: what a refused or failed
    // run must leave exactly as it was.
    QMap<QString, QByteArray> folderState() const {
        QMap<QString, QByteArray> state;
        const QDir folder(m_clinic->directory().path());
        // QDir::System is in the filter so entries that are not plain files are listed too; an
        // entry that cannot be opened for reading is recorded as "link", so its presence is still
        // compared.
        for (const QFileInfo& f : folder.entryInfoList(QDir::Files | QDir::System)) {
            QFile file(f.absoluteFilePath());
            state.insert(f.fileName(),
                         file.open(QIODevice::ReadOnly)
                             ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                             : QByteArray("link"));
        }
        return state;
    }
};

TEST_F(ReportTool, RefusesBadArguments) {
    {
        QFile ini(m_clinic->directory().filePath(QStringLiteral("aliases.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        // Adds alias elsewhere, pointing at a database file that does not exist, for the "database
        // file missing" case; the block closes the file before the tool reads it.
        ini.write("[elsewhere]\nengine=sqlite\npath=" +
                  m_clinic->directory().filePath("missing.sqlite").toUtf8() + "\n");
    }
    const QString out = QStringLiteral("--output=") + pdf();
    struct Case {
        const char* name;
        QStringList args;
        int exitCode;
        QString message;
    };
    // Command-line mistakes must exit with 64, and problems met while running (unknown alias,
    // missing database, unwritable folder) with 1. The SQL case checks that the card number is
    // validated as a whole string, not by its leading digits.
    const std::vector<Case> cases = {
        {"nothing", {}, 64, "не указан отчёт"},
        {"unknown report",
         {out, "weekly", "2009-11-01", "2009-11-30"},
         64,
         "неизвестный отчёт «weekly»"},
        {"card without number", {out, "card"}, 64, "отчёту «card» нужны аргументы: НОМЕР"},
        {"period with one day",
         {out, "procedures", "2009-11-01"},
         64,
         "отчёту «procedures» нужны аргументы: С ПО"},
        {"item without name",
         {out, "item", "2009-11-01", "2009-11-30"},
         64,
         "отчёту «item» нужны аргументы: НАИМЕНОВАНИЕ С ПО"},
        {"too many arguments",
         {out, "services", "2009-11-01", "2009-11-30", "x"},
         64,
         "отчёту «services» нужны аргументы: С ПО"},
        {"no such day",
         {out, "children", "2009-02-30", "2009-11-30"},
         64,
         "неверная дата «2009-02-30»: нужна дата вида ГГГГ-ММ-ДД"},
        {"local date form",
         {out, "summary-services", "01.11.2009", "30.11.2009"},
         64,
         "неверная дата «01.11.2009»"},
        {"date with time",
         {out, "summary-procedures", "2009-11-01T10:00", "2009-11-30"},
         64,
         "неверная дата «2009-11-01T10:00»"},
        {"no output",
         {"card", "1001"},
         64,
         "не указан файл отчёта: --output ФАЙЛ.pdf или --csv ФАЙЛ.csv"},
        {"both outputs",
         {out, "--csv", inFolder("report.csv"), "card", "1001"},
         64,
         "указаны оба файла отчёта: нужен один, --output или --csv"},
        {"output without value",
         {"card", "1001", "--output"},
         64,
         "у параметра «--output» нет значения"},
        {"alias without value", {"--alias"}, 64, "у параметра «--alias» нет значения"},
        {"unknown option",
         {"--format", "pdf", out, "card", "1001"},
         64,
         "неизвестный параметр «--format»"},
        {"empty alias", {"--alias=", out, "card", "1001"}, 64, "не задано имя псевдонима"},
        {"empty card number", {out, "card", ""}, 64, "неверный номер карты «»: нужно число"},
        {"card number with a letter",
         {out, "card", "10o1"},
         64,
         "неверный номер карты «10o1»: нужно число"},
        {"card number with SQL after it",
         {out, "card", "1001 OR 1=1"},
         64,
         "неверный номер карты «1001 OR 1=1»: нужно число"},
        {"unknown alias",
         {"--alias", "nowhere", out, "card", "1001"},
         1,
         "Псевдоним базы данных «nowhere» не найден"},
        {"database file missing",
         {"--alias", "elsewhere", out, "card", "1001"},
         1,
         "База данных «" + m_clinic->directory().filePath("missing.sqlite") + "» не найдена"},
        {"output not writable",
         {"--output", m_clinic->directory().filePath("no/such/dir/report.pdf"), "card", "1001"},
         1,
         "Не удалось записать файл «" + m_clinic->directory().filePath("no/such/dir/report.pdf") +
             "»: папки «" + m_clinic->directory().filePath("no/such/dir") + "» нет"},
        {"CSV not writable",
         {"--csv", inFolder("no/such/dir/report.csv"), "card", "1001"},
         1,
         "Не удалось записать файл «" + inFolder("no/such/dir/report.csv") + "»: папки «" +
             inFolder("no/such/dir") + "» нет"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        // contains rather than equality, so a message may carry more text after the expected part.
        EXPECT_TRUE(r.err.contains(QStringLiteral("procdesk-report: ") + c.message))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        // No case may leave a PDF behind, not even one that fails after its arguments were
        // accepted.
        EXPECT_FALSE(QFile::exists(pdf()));
    }
}

// One run of every report writes a PDF whose text shows the report.
TEST_F(ReportTool, WritesEveryReportAsPdf) {
    // pdftotext is optional; without it each case still checks the exit code, the message and the
    // PDF signature, but not the text.
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    struct Case {
        const char* name;
        QStringList args;
        QStringList shown;
    };
    // The strings are matched after words() collapses whitespace, so cells laid out on one line
    // appear with single spaces between them. E.g. "кол-во 2" and "400,50 руб" are the two Душ
    // Шарко rows, 150 + 250.5.
    const std::vector<Case> cases = {
        {"card",
         {"card", "1001"},
         {"К А Р Т А № 1001", "Иванов И. И.", "Количество 2", "Всего: 250,00 руб"}},
        {"procedures",
         {"procedures", "2009-11-01", "2009-11-30"},
         {"Количество отпущенных процедур", "Душ Шарко", "кол-во 2", "400,50 руб", "кол-во 3",
          "500,50 руб"}},
        {"services",
         {"services", "2009-11-06", "2009-11-06"},
         {"оказано услуг", "Петрова А. Б.", "200,00 руб"}},
        {"children",
         {"children", "2009-11-01", "2009-11-30"},
         {"процедуры , отпущенные детям", "060,00 руб"}},
        {"item",
         {"item", "Душ Шарко", "2009-11-04", "2009-11-04"},
         {"данные по отдельным процедурам и услугам", "ВСЕГО: 2", "На сумму: 400,50 руб"}},
        {"summary-procedures",
         {"summary-procedures", "2009-11-01", "2009-11-30"},
         {"сводный отчет по процедурам", "Всего: 4 500,50 руб 60,00 руб"}},
        {"summary-services",
         {"summary-services", "2009-11-01", "2009-11-30"},
         {"сводный отчет по услугам", "Анализ крови", "Всего: 1 200,00 руб 00,00 руб"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file first keeps a previous case's PDF from passing this one.
        QFile::remove(pdf());
        const ToolRun r = run(QStringList{"--output", pdf()} + c.args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The small data set gives each report exactly one page.
        EXPECT_EQ(r.out, "Отчёт записан в «" + pdf() + "»: страниц 1\n");
        QFile file(pdf());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.read(5).startsWith("%PDF")) << c.name;
        if (pdftotext.isEmpty())
            continue;
        QProcess text;
        text.start(pdftotext, {QStringLiteral("-layout"), pdf(), QStringLiteral("-")});
        ASSERT_TRUE(text.waitForFinished(30000));
        const QString shown = words(QString::fromUtf8(text.readAllStandardOutput()));
        for (const QString& s : c.shown)
            EXPECT_TRUE(shown.contains(s)) << s.toStdString() << "\n" << shown.toStdString();
    }
}

// --csv writes the rows and totals for a spreadsheet of the desktop's
// region: its decimal separator and short date, ";" between cells, CRLF.
TEST_F(ReportTool, WritesTheReportsTableAsCsvInTheDesktopsRegion) {
    // The option must also be described in --help.
    EXPECT_TRUE(run({"--help"}).out.contains("--csv ФАЙЛ.csv"));
    struct Case {
        const char* locale;
        const char* lines;
    };
    // The same card in two locales: only the dates and the decimal separator change. Headings stay
    // Russian, cells are separated by ";" and lines end with CRLF in both.
    const Case cases[] = {
        {"ru_RU.UTF-8", "Наименование;Дата;Цена\r\n"
                        "Массаж;03.11.2009;100,00\r\n"
                        "Душ Шарко;04.11.2009;150,00\r\n"
                        "Количество;;Всего:\r\n"
                        "2;;250,00\r\n"},
        {"en_US.UTF-8", "Наименование;Дата;Цена\r\n"
                        "Массаж;11/3/09;100.00\r\n"
                        "Душ Шарко;11/4/09;150.00\r\n"
                        "Количество;;Всего:\r\n"
                        "2;;250.00\r\n"},
    };
    const QString csv = inFolder(QStringLiteral("report.csv"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        const ToolRun r = run({"--csv", csv, "card", "1001"}, QString::fromLatin1(c.locale));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        // "строк 2" counts the two data rows, not the heading or the totals lines.
        EXPECT_EQ(r.out, "Данные отчёта записаны в «" + csv + "»: строк 2\n");
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // The file starts with the UTF-8 byte order mark before the first line.
        EXPECT_EQ(file.readAll(), QByteArray("\xEF\xBB\xBF") + c.lines);
    }
}

// --alias takes the report to another database.
TEST_F(ReportTool, AliasNamesTheDatabase) {
    const QString other = m_clinic->directory().filePath(QStringLiteral("other.sqlite"));
    dbtool::createDatabaseFile(other);
    {
        // The block closes the database and the ini file before the tool runs, so it sees the new
        // rows and section.
        auto db = data::Database::openFile(other);
        db->exec(QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (5, 'Другой Д. Д.')"));
        // A single row priced 7 for card 5, so "07,00 руб" in the PDF can only come from this
        // database.
        db->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Mask) "
                                "VALUES (5, 'Массаж', '2009-11-03', 7, 'p')"));
        QFile ini(m_clinic->directory().filePath(QStringLiteral("aliases.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("[branch]\nengine=sqlite\npath=" + other.toUtf8() + "\n");
    }
    const ToolRun r = run({"--alias", "branch", "--output", pdf(), "card", "5"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    // The skip comes after the exit-code check, so a failed run still fails when pdftotext is
    // missing.
    if (pdftotext.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    QProcess text;
    text.start(pdftotext, {QStringLiteral("-layout"), pdf(), QStringLiteral("-")});
    ASSERT_TRUE(text.waitForFinished(30000));
    const QString shown = words(QString::fromUtf8(text.readAllStandardOutput()));
    EXPECT_TRUE(shown.contains("Другой Д. Д.")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("07,00 руб")) << shown.toStdString();
}

// An output that names the database, a file the engine keeps beside it or
// any other SQLite database is a mistake of the command line: refused before
// anything is built, every file left as it was.
TEST_F(ReportTool, RefusesToWriteOverADatabase) {
    const QString other = inFolder(QStringLiteral("branch.sqlite"));
    dbtool::createDatabaseFile(other);
    // A symbolic link named like a PDF that points at the database; the tool must resolve it and
    // refuse.
    ASSERT_TRUE(QFile::link(m_path, inFolder(QStringLiteral("link.pdf"))));
    // The sub folder must exist for "sub/../clinic.sqlite" to resolve to the database.
    ASSERT_TRUE(QDir(m_clinic->directory().path()).mkdir(QStringLiteral("sub")));
    const QString db = QStringLiteral("база данных псевдонима «tarnex»; отчёт не будет записан "
                                      "поверх неё");
    const QString side = QStringLiteral("служебный файл базы данных псевдонима «tarnex»; отчёт не "
                                        "будет записан поверх него");
    struct Case {
        const char* name;
        QString output;
        QString says;
    };
    // Each case names the same database another way, or a file kept beside it. Another SQLite
    // database is refused too, with a message that names no alias.
    const std::vector<Case> cases = {
        {"the database", m_path, db},
        {"the database by a roundabout path", inFolder(QStringLiteral("sub/../clinic.sqlite")), db},
        {"a link to the database", inFolder(QStringLiteral("link.pdf")), db},
        {"its rollback journal", m_path + QStringLiteral("-journal"), side},
        {"its write-ahead log", m_path + QStringLiteral("-wal"), side},
        {"its shared memory file", m_path + QStringLiteral("-shm"), side},
        {"the program's row locks", m_path + QStringLiteral("-locks"), side},
        {"another SQLite database", other,
         QStringLiteral("база данных SQLite; отчёт не будет записан поверх неё")},
    };
    // The snapshot and the row count are taken once; each refusal must leave both unchanged, so a
    // run that truncated or rewrote any file would show up.
    const auto before = folderState();
    const qint64 rows = m_clinic->count(QStringLiteral("SELECT count(*) FROM oper"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ToolRun r = run({"--output", c.output, "card", "1001"});
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_EQ(r.err, "procdesk-report: файл «" + c.output + "» — " + c.says + "\n");
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(folderState(), before);
    }
    // --csv goes through the same check as --output.
    const ToolRun csv = run({"--csv", m_path, "card", "1001"});
    EXPECT_EQ(csv.exitCode, 64);
    EXPECT_EQ(csv.err, "procdesk-report: файл «" + m_path + "» — " + db + "\n");
    EXPECT_EQ(folderState(), before);
    // After all the refusals the database must still pass SQLite's integrity check and keep its
    // row count.
    data::Statement check(m_clinic->db(), QStringLiteral("PRAGMA integrity_check"));
    ASSERT_TRUE(check.step());
    EXPECT_EQ(check.column(0, data::FieldType::String).toText(), "ok");
    EXPECT_EQ(m_clinic->count(QStringLiteral("SELECT count(*) FROM oper")), rows);
}

// A report that cannot be built leaves the file of an earlier run as it was,
// and no file of its own beside it.
TEST_F(ReportTool, FailedBuildKeepsTheEarlierFile) {
    const QString broken = inFolder(QStringLiteral("broken.sqlite"));
    // The broken database has the fam table but no oper table, so the card report's query fails
    // while the tool runs.
    data::Database::openFile(broken, true)
        ->exec(QStringLiteral("CREATE TABLE fam (N_kurs FLOAT, Fio VARCHAR(25))"));
    {
        QFile ini(inFolder(QStringLiteral("aliases.ini")));
        ASSERT_TRUE(ini.open(QIODevice::Append));
        ini.write("[broken]\nengine=sqlite\npath=" + broken.toUtf8() + "\n");
        // Contents of an earlier run's report; the failed run must neither replace nor truncate
        // it.
        QFile earlier(pdf());
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("%PDF-1.4 the report of an earlier run");
    }
    // Taken after the block has closed both files, so their contents are on disk.
    const auto before = folderState();

    const ToolRun r = run({"--alias", "broken", "--output", pdf(), "card", "1001"});

    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "procdesk-report: Ошибка в тексте запроса (строка 3, позиция 15): таблица "
                     "«oper.db» не найдена\n");
    // An equal state also shows that no temporary or partial file was left beside report.pdf.
    EXPECT_EQ(folderState(), before);
}
