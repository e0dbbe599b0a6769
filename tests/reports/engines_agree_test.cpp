// The seven reports over the same clinic data on SQLite and on the server
// give the same pages, text for text and place for place: both engines order
// and group alike, letter case deciding, NULLs first, ties in the order the
// rows were written, and sum money to the same last kopeck.
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/display_text.h"
#include "reports/engine/page_dump.h"
#include "reports/templates/card_statement.h"
#include "reports/templates/period_listings.h"
#include "reports/templates/period_summaries.h"

#include "support/scratch_database.h"

#include <QDate>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>

namespace {

using Engine = ScratchDatabase::Engine;

std::optional<QString> name(const char* text) {
    return QString::fromUtf8(text);
}

// Names that differ only in letter case, Latin beside Cyrillic, "Ё" (before
// "А" in binary order), digits ("10" before "2"), a leading blank, an empty
// name and none at all.
const std::vector<std::optional<QString>>& assignmentNames() {
    static const std::vector<std::optional<QString>> names = {name("Массаж"),
                                                              name("массаж"),
                                                              name("МАССАЖ"),
                                                              name(" Массаж"),
                                                              name("Massage"),
                                                              name("massage"),
                                                              name("Душ Шарко"),
                                                              name("Душ шарко"),
                                                              name("Ёмкостная терапия"),
                                                              name("Электрофорез"),
                                                              name("Анализ крови"),
                                                              name("анализ крови"),
                                                              name("ЛФК"),
                                                              name("Лфк"),
                                                              name("2 процедуры"),
                                                              name("10 процедур"),
                                                              name(""),
                                                              std::nullopt};
    return names;
}

// Kopecks that binary fractions cannot hold (0.1 + 0.2), a half kopeck,
// large sums and no price at all.
const std::vector<std::optional<double>>& prices() {
    static const std::vector<std::optional<double>> p = {
        0.1, 0.2, 100.0, 150.5, 0.01, 99999999.99, 1234567.89, 0.005, 2.675, std::nullopt};
    return p;
}

// Both ends of November 2009 and the days just outside it.
const std::vector<QDate>& days() {
    static const std::vector<QDate> d = {
        QDate(2009, 10, 31), QDate(2009, 11, 1),  QDate(2009, 11, 2), QDate(2009, 11, 15),
        QDate(2009, 11, 29), QDate(2009, 11, 30), QDate(2009, 12, 1), QDate(2010, 1, 1)};
    return d;
}

struct Card {
    double number;
    std::optional<QString> fio;
};

const std::vector<Card>& cards() {
    static const std::vector<Card> c = {{1001, name("Иванов И. И.")},
                                        {1002, name("Петрова А. Б.")},
                                        {7, name("smith j.")},
                                        {1003, name("")},
                                        {1004, std::nullopt},
                                        {1005, name("иванов и. и.")},
                                        {123456789, name("Сидоров П. П.")}};
    return c;
}

data::Value textOrNull(const std::optional<QString>& v) {
    return v ? data::Value::text(*v) : data::Value::null();
}
data::Value priceOrNull(const std::optional<double>& v) {
    return v ? data::Value::real(*v) : data::Value::null();
}

// The same clinic on any engine: the tables as procdesk-db creates them, then
// cards and assignments from a fixed seed, then a few rows edited and deleted
// afterwards, as the desk does.
void fillClinic(data::Database& db) {
    data::clinic::createTables(db);
    data::Transaction transaction(db);
    data::Statement card(db, QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (?1, ?2)"));
    for (const Card& c : cards()) {
        card.bind(1, data::Value::real(c.number));
        card.bind(2, textOrNull(c.fio));
        card.step();
        card.reset();
    }
    data::Statement assignment(db, QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, "
                                                  "Cena_d, Mask) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    const auto assign = [&](double number, const std::optional<QString>& naim, const QDate& day,
                            const std::optional<double>& adult,
                            const std::optional<double>& children, const char* mask) {
        assignment.bind(1, data::Value::real(number));
        assignment.bind(2, textOrNull(naim));
        assignment.bind(3, data::Value::date(day));
        assignment.bind(4, priceOrNull(adult));
        assignment.bind(5, priceOrNull(children));
        assignment.bind(6, data::Value::text(QString::fromLatin1(mask)));
        assignment.step();
        assignment.reset();
    };
    std::minstd_rand pick(20091101);
    const auto any = [&](const auto& list) { return list[pick() % list.size()]; };
    for (int i = 0; i < 900; ++i) {
        // Card 1001 takes a third of them, enough for a statement of several pages.
        const double number = i % 3 == 0 ? 1001 : any(cards()).number;
        const std::optional<double> price = any(prices());
        // Adult rate, children's rate, or neither (a service given free).
        const int rate = int(pick() % 4);
        assign(number, any(assignmentNames()), any(days()), rate < 2 ? price : std::nullopt,
               rate == 2 ? price : std::nullopt, pick() % 3 == 0 ? "y" : "p");
    }
    // Many names of one row or two: the summaries run over several pages.
    for (int n = 1; n <= 150; ++n)
        for (int k = 0; k <= n % 2; ++k)
            assign(any(cards()).number, QStringLiteral("Процедура %1").arg(n), any(days()),
                   any(prices()), std::nullopt, n % 5 == 0 ? "y" : "p");
    // An edited row keeps its place among its name's rows, however the
    // engine stores the new version.
    db.exec(QStringLiteral(
        "UPDATE oper SET Cena_v = 175.25 WHERE Nomer IN (3, 10, 40) AND Cena_v IS NOT NULL"));
    db.exec(QStringLiteral("UPDATE oper SET Naim = 'массаж' WHERE Nomer IN (5, 6, 7)"));
    db.exec(QStringLiteral("DELETE FROM oper WHERE Nomer IN (8, 9)"));
    transaction.commit();
}

using Opener = std::function<std::unique_ptr<ClinicReport>(std::shared_ptr<data::Database>)>;

// A report over the given database, opened with the launcher's arguments.
template <class Report, class... Args> Opener opened(Args... args) {
    return [=](std::shared_ptr<data::Database> db) -> std::unique_ptr<ClinicReport> {
        auto report = std::make_unique<Report>();
        report->query()->setDatabase(std::move(db));
        report->openFor(args...);
        return report;
    };
}

struct ReportCase {
    const char* name;
    Opener open;
    int atLeastPages; // so that agreeing can never mean both are empty
};

void PrintTo(const ReportCase& c, std::ostream* os) {
    *os << c.name;
}

const QDate kFirst(2009, 11, 1);
const QDate kLast(2009, 11, 30);

// Every page, each line a primitive; today's date as <дата>, should the day
// turn between the two builds.
QStringList pagesOf(const ClinicReport& report) {
    return reports::dumpDocument(report.build())
        .replace(data::display::shortDate(QDate::currentDate()), QStringLiteral("<дата>"))
        .split(u'\n', Qt::SkipEmptyParts);
}

// Where two dumps part first, with the lines around it from both.
std::string firstDifference(const QStringList& sqlite, const QStringList& server) {
    qsizetype at = 0;
    while (at < sqlite.size() && at < server.size() && sqlite[at] == server[at])
        ++at;
    if (at == sqlite.size() && at == server.size())
        return {};
    QString page;
    for (qsizetype i = 0; i <= at && i < sqlite.size(); ++i)
        if (sqlite[i].startsWith(QLatin1String("page ")))
            page = sqlite[i];
    std::ostringstream out;
    out << "first difference at line " << at + 1 << " (" << page.toStdString() << ")\n";
    const auto excerpt = [&](const char* title, const QStringList& lines) {
        out << title << ":\n";
        for (qsizetype i = std::max<qsizetype>(0, at - 3);
             i < std::min<qsizetype>(lines.size(), at + 4); ++i)
            out << (i == at ? "  > " : "    ") << lines[i].toStdString() << '\n';
    };
    excerpt("SQLite", sqlite);
    excerpt("PostgreSQL", server);
    return out.str();
}

} // namespace

class EnginesAgree : public testing::TestWithParam<ReportCase> {
protected:
    static void SetUpTestSuite() {
        if (!ScratchDatabase::serverAvailable())
            return;
        s_sqlite = new ScratchDatabase(Engine::SQLite);
        s_server = new ScratchDatabase(Engine::PostgreSQL);
        fillClinic(*s_sqlite->open());
        fillClinic(*s_server->open());
    }
    static void TearDownTestSuite() {
        delete s_sqlite;
        delete s_server;
        s_sqlite = s_server = nullptr;
    }
    void SetUp() override {
        if (!ScratchDatabase::serverAvailable())
            GTEST_SKIP() << "no PostgreSQL server for the tests: PROCDESK_TEST_PG_HOST is not set "
                            "(scripts/test.sh starts one)";
    }

    static inline ScratchDatabase* s_sqlite = nullptr;
    static inline ScratchDatabase* s_server = nullptr;
};

TEST_P(EnginesAgree, SamePages) {
    const ReportCase& c = GetParam();
    const QStringList sqlite = pagesOf(*c.open(s_sqlite->open()));
    const QStringList server = pagesOf(*c.open(s_server->open()));
    EXPECT_GE(sqlite.count(QStringLiteral("page %1").arg(c.atLeastPages)), 1)
        << "the data no longer fill " << c.atLeastPages << " pages";
    EXPECT_EQ(sqlite.size(), server.size());
    const std::string difference = firstDifference(sqlite, server);
    EXPECT_TRUE(difference.empty()) << difference;
}

INSTANTIATE_TEST_SUITE_P(
    Reports, EnginesAgree,
    testing::Values(ReportCase{"CardStatement", opened<TQuickReport2>(QStringLiteral("1001")), 3},
                    ReportCase{"CardStatementWithoutName",
                               opened<TQuickReport2>(QStringLiteral("1004")), 1},
                    ReportCase{"Procedures", opened<TQuickReport3>(kFirst, kLast), 3},
                    ReportCase{"ProceduresOfAllDays",
                               opened<TQuickReport3>(QDate(2009, 1, 1), QDate(2010, 12, 31)), 4},
                    ReportCase{"Services", opened<TQuickReport4>(kFirst, kLast), 2},
                    ReportCase{"ChildrensProcedures", opened<TQuickReport5>(kFirst, kLast), 2},
                    ReportCase{"OneProcedure",
                               opened<TQuickReport6>(QStringLiteral("Массаж"), kFirst, kLast), 1},
                    ReportCase{"OneProcedureInSmallLetters",
                               opened<TQuickReport6>(QStringLiteral("массаж"), kFirst, kLast), 1},
                    ReportCase{"SummaryOfProcedures", opened<TQuickReport9>(kFirst, kLast), 2},
                    ReportCase{"SummaryOfServices", opened<TQuickReport10>(kFirst, kLast), 1}),
    [](const testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });
