#include "report_tool.h"

#include "data/alias_registry.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/errors.h"
#include "reports/engine/output_file.h"
#include "reports/engine/report_error.h"
#include "reports/templates/card_statement.h"
#include "reports/templates/period_listings.h"
#include "reports/templates/period_summaries.h"

#include "procdesk_version.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <functional>
#include <memory>

namespace reporttool {

namespace {

const char* const kUsage =
    "Использование: procdesk-report [--alias ИМЯ] (--output ФАЙЛ.pdf | --csv ФАЙЛ.csv) ОТЧЁТ "
    "АРГУМЕНТЫ...\n"
    "  --output ФАЙЛ.pdf              отчёт, как на бумаге\n"
    "  --csv ФАЙЛ.csv                 строки и итоги отчёта для электронной таблицы\n"
    "  card НОМЕР                     выписка по карте\n"
    "  procedures С ПО                отпущенные процедуры за период\n"
    "  services С ПО                  оказанные услуги за период\n"
    "  children С ПО                  процедуры, отпущенные детям, за период\n"
    "  item НАИМЕНОВАНИЕ С ПО         одна процедура или услуга за период\n"
    "  summary-procedures С ПО        сводный отчёт по процедурам за период\n"
    "  summary-services С ПО          сводный отчёт по услугам за период\n"
    "Даты пишутся в виде ГГГГ-ММ-ДД; период включает оба дня.\n"
    "В CSV числа и даты записываются в региональном формате рабочего стола.\n";

// A mistake in the command line: reported with the usage text.
struct UsageError {
    QString message;
};

QDate parseDay(const QString& text) {
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    const QDate day = form.match(text).hasMatch()
                          ? QDate::fromString(text, QStringLiteral("yyyy-MM-dd"))
                          : QDate();
    if (!day.isValid())
        throw UsageError{
            QStringLiteral("неверная дата «%1»: нужна дата вида ГГГГ-ММ-ДД").arg(text)};
    return day;
}

// A card's number as the card's box shows it, or written with a point;
// anything else would reach the query as text it cannot convert.
QString cardNumber(const QString& text) {
    const QLocale desktop = QLocale::system();
    bool ok = false;
    double number = desktop.toDouble(text, &ok);
    if (ok && std::isfinite(number))
        return text;
    number = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(number))
        throw UsageError{QStringLiteral("неверный номер карты «%1»: нужно число").arg(text)};
    return desktop.toString(number, 'g', 17);
}

// A report of the command line: its arguments as the usage names them and
// how it opens its query with them. The arguments are checked before any
// report is made, so a mistake never reaches the database.
const QString kFrom = QStringLiteral("С");
const QString kTo = QStringLiteral("ПО");

bool isDay(const QString& argument) {
    return argument == kFrom || argument == kTo;
}

struct ReportKind {
    QString name;
    QStringList arguments; // kFrom and kTo are days
    std::function<std::unique_ptr<ClinicReport>()> make;
    std::function<void(ClinicReport& report, const QStringList& args)> open;
};

template <class Report> std::unique_ptr<ClinicReport> make() {
    return std::make_unique<Report>();
}

template <class Report> ReportKind periodReport(const char* name) {
    return {QString::fromLatin1(name),
            {kFrom, kTo},
            make<Report>,
            [](ClinicReport& r, const QStringList& a) {
                const QDate first = parseDay(a[0]);
                const QDate last = parseDay(a[1]);
                static_cast<Report&>(r).openFor(first, last);
            }};
}

const std::vector<ReportKind>& reportKinds() {
    static const std::vector<ReportKind> kinds = {
        // The number goes as the card's box would show it; the query converts it.
        {QStringLiteral("card"),
         {QStringLiteral("НОМЕР")},
         make<TQuickReport2>,
         [](ClinicReport& r, const QStringList& a) {
             static_cast<TQuickReport2&>(r).openFor(cardNumber(a[0]));
         }},
        periodReport<TQuickReport3>("procedures"),
        periodReport<TQuickReport4>("services"),
        periodReport<TQuickReport5>("children"),
        {QStringLiteral("item"),
         {QStringLiteral("НАИМЕНОВАНИЕ"), kFrom, kTo},
         make<TQuickReport6>,
         [](ClinicReport& r, const QStringList& a) {
             const QDate first = parseDay(a[1]);
             const QDate last = parseDay(a[2]);
             static_cast<TQuickReport6&>(r).openFor(a[0], first, last);
         }},
        periodReport<TQuickReport9>("summary-procedures"),
        periodReport<TQuickReport10>("summary-services"),
    };
    return kinds;
}

struct Request {
    QString alias = data::AliasRegistry::defaultAlias();
    QString output;
    bool csv = false; // the output is the report's table, not its pages
    const ReportKind* kind = nullptr;
    QStringList arguments;
};

QString optionValue(const QStringList& args, int& i, const QString& option) {
    const QString& a = args[i];
    if (a.startsWith(option + u'='))
        return a.mid(option.size() + 1);
    if (i + 1 >= args.size())
        throw UsageError{QStringLiteral("у параметра «%1» нет значения").arg(option)};
    return args[++i];
}

Request parse(const QStringList& args) {
    Request r;
    QStringList positional;
    const QString alias = QStringLiteral("--alias");
    const QString output = QStringLiteral("--output");
    const QString csv = QStringLiteral("--csv");
    QString pdfFile;
    QString csvFile;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == alias || a.startsWith(alias + u'=')) {
            r.alias = optionValue(args, i, alias);
            if (r.alias.isEmpty())
                throw UsageError{QStringLiteral("не задано имя псевдонима")};
        } else if (a == output || a.startsWith(output + u'=')) {
            pdfFile = optionValue(args, i, output);
        } else if (a == csv || a.startsWith(csv + u'=')) {
            csvFile = optionValue(args, i, csv);
        } else if (a == QLatin1String("--")) {
            positional += args.mid(i + 1);
            break;
        } else if (a.startsWith(QLatin1String("--")) && positional.isEmpty()) {
            throw UsageError{QStringLiteral("неизвестный параметр «%1»").arg(a)};
        } else {
            // After the report's name a word with dashes is its argument
            // (a name may begin with one), unless it is one of the options.
            positional << a;
        }
    }
    if (positional.isEmpty())
        throw UsageError{QStringLiteral("не указан отчёт")};
    const QString name = positional.takeFirst();
    for (const ReportKind& k : reportKinds())
        if (k.name == name)
            r.kind = &k;
    if (!r.kind)
        throw UsageError{QStringLiteral("неизвестный отчёт «%1»").arg(name)};
    if (positional.size() != r.kind->arguments.size())
        throw UsageError{QStringLiteral("отчёту «%1» нужны аргументы: %2")
                             .arg(name, r.kind->arguments.join(u' '))};
    for (int i = 0; i < positional.size(); ++i)
        if (isDay(r.kind->arguments[i]))
            parseDay(positional[i]);
    if (!pdfFile.isEmpty() && !csvFile.isEmpty())
        throw UsageError{
            QStringLiteral("указаны оба файла отчёта: нужен один, --output или --csv")};
    if (pdfFile.isEmpty() && csvFile.isEmpty())
        throw UsageError{
            QStringLiteral("не указан файл отчёта: --output ФАЙЛ.pdf или --csv ФАЙЛ.csv")};
    r.csv = !csvFile.isEmpty();
    r.output = r.csv ? csvFile : pdfFile;
    r.arguments = positional;
    return r;
}

// An output file the tool will not write: the command line is well formed,
// so no usage text follows the message.
struct RefusedOutput {
    QString message;
};

// Where a path leads once links, "." and ".." are followed. A file not
// there yet keeps its name in its folder's resolved path.
QString resolvedPath(const QString& path) {
    QFileInfo info(path);
    // A link to a file not there yet leads to where that file would be.
    for (int links = 0; info.isSymLink() && !info.exists() && links < 32; ++links)
        info = QFileInfo(info.symLinkTarget());
    if (info.exists())
        return info.canonicalFilePath();
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return (folder.isEmpty() ? info.absolutePath() : folder) + u'/' + info.fileName();
}

// The report never goes over the alias's database, the files the engine and
// the program keep beside it, or any other SQLite database.
void checkOutput(const Request& request) {
    const QString output = resolvedPath(request.output);
    const data::AliasTarget target = data::AliasRegistry::resolve(request.alias);
    if (target.engine.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0) {
        // The engine names its side files after the file it opened, links
        // followed; the row locks' file is named after the path as given.
        for (const QString& database : {target.location, resolvedPath(target.location)}) {
            if (resolvedPath(database) == output)
                throw RefusedOutput{QStringLiteral("файл «%1» — база данных псевдонима «%2»; "
                                                   "отчёт не будет записан поверх неё")
                                        .arg(request.output, request.alias)};
            for (const char* suffix : {"-journal", "-wal", "-shm", "-locks"})
                if (resolvedPath(database + QLatin1String(suffix)) == output)
                    throw RefusedOutput{
                        QStringLiteral("файл «%1» — служебный файл базы данных псевдонима «%2»; "
                                       "отчёт не будет записан поверх него")
                            .arg(request.output, request.alias)};
        }
    }
    if (reports::isSqliteDatabase(request.output))
        throw RefusedOutput{
            QStringLiteral("файл «%1» — база данных SQLite; отчёт не будет записан поверх неё")
                .arg(request.output)};
}

} // namespace

int run(const QStringList& args, QTextStream& out, QTextStream& err) {
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        out << kUsage;
        return Ok;
    }
    if (args.contains(QLatin1String("--version"))) {
        out << "procdesk-report (procdesk) " PROCDESK_VERSION "\n";
        return Ok;
    }
    Request request;
    try {
        request = parse(args);
    } catch (const UsageError& e) {
        err << "procdesk-report: " << e.message << "\n" << kUsage;
        return Usage;
    }
    try {
        checkOutput(request);
        // Held while the report's query opens the same connection.
        const auto db = data::Database::forAlias(request.alias);
        data::clinic::requireUsable(*db);
        const std::unique_ptr<ClinicReport> report = request.kind->make();
        // Templates are made for the program's alias; another is set before the query first opens.
        if (request.alias != data::AliasRegistry::defaultAlias())
            report->query()->setAlias(request.alias);
        request.kind->open(*report, request.arguments);
        if (request.csv) {
            const int rows = report->exportCsv(request.output);
            out << "Данные отчёта записаны в «" << request.output << "»: строк " << rows << "\n";
        } else {
            const int pages = report->exportPdf(request.output);
            out << "Отчёт записан в «" << request.output << "»: страниц " << pages << "\n";
        }
        return Ok;
    } catch (const UsageError& e) {
        err << "procdesk-report: " << e.message << "\n" << kUsage;
        return Usage;
    } catch (const RefusedOutput& e) {
        err << "procdesk-report: " << e.message << "\n";
        return Usage;
    } catch (const data::DatabaseError& e) {
        err << "procdesk-report: " << e.message() << "\n";
    } catch (const reports::ReportError& e) {
        err << "procdesk-report: " << e.message() << "\n";
    } catch (const std::exception& e) {
        err << "procdesk-report: " << QString::fromUtf8(e.what()) << "\n";
    }
    return Failed;
}

} // namespace reporttool
