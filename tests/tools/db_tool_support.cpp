/*
 * Shared helpers for the procdesk-db tests. AliasFile points PROCDESK_ALIASES at an ini file in
 * its own temporary folder for as long as it lives, and appends alias groups to that file. runTool
 * calls dbtool::run in this process and collects the exit code and both output streams into a
 * ToolRun. tableRows and clinicRows turn tables into text lines, so two databases can be compared
 * as plain lists. punchGaps and newRowIdProblems first leave holes in the row ids and then check
 * which id the next insert gets.
 */
#include "db_tool_support.h"

#include "data/clinic_schema.h"
#include "data/errors.h"
#include "tools/procdesk-db/db_tool.h"

#include <QFile>
#include <QTextStream>

#include <sys/stat.h>

namespace {

// Renders one cell so that different values never print alike. Null becomes the bare word NULL. A
// float gets 17 significant digits, so doubles that differ only in the last bit still differ as
// text. Text is wrapped in double quotes, so a text "NULL" or an empty string stays apart from a
// real null. Every other kind uses toText.
QString cellText(const data::Value& v) {
    switch (v.kind()) {
    case data::Value::Kind::Null:
        return QStringLiteral("NULL");
    case data::Value::Kind::Float:
        return QString::number(v.asFloat(), 'g', 17);
    case data::Value::Kind::Text:
        return u'"' + v.asText() + u'"';
    default:
        return v.toText();
    }
}

// The fields besides the row id; a row number is the row id itself.
QVector<data::FieldDef> ownFields(const data::TableInfo& table) {
    // Keeps every field whose type is not AutoInc, in declared order; tableRows reads the result
    // columns by this same order.
    QVector<data::FieldDef> fields;
    for (const data::FieldDef& f : table.fields)
        if (f.type != data::FieldType::AutoInc)
            fields << f;
    return fields;
}

// Uses the table's row-id expression and the flavor's quoted table name; it returns 0 only when
// the statement yields no row at all.
std::int64_t highestRowId(data::Database& db, const data::TableInfo& table) {
    data::Statement s(
        db,
        QStringLiteral("SELECT max(%1) FROM %2").arg(table.rowIdSql, db.flavor().name(table.name)));
    return s.step() ? s.columnInt64(0) : 0;
}

} // namespace

AliasFile::AliasFile() {
    // The previous state is saved before the override, so the destructor can bring back exactly
    // what was there, including "not set".
    m_hadPrevious = qEnvironmentVariableIsSet("PROCDESK_ALIASES");
    m_previous = qgetenv("PROCDESK_ALIASES");
    qputenv("PROCDESK_ALIASES", m_dir.filePath(QStringLiteral("aliases.ini")).toLocal8Bit());
}

AliasFile::~AliasFile() {
    // Copying is deleted, so only one object ever restores or unsets the variable.
    if (m_hadPrevious)
        qputenv("PROCDESK_ALIASES", m_previous);
    else
        qunsetenv("PROCDESK_ALIASES");
}

// Each call appends a new group, so adding the same alias twice writes two groups. For example,
// add("copy", "engine=sqlite\npath=/x") appends "[copy]\nengine=sqlite\npath=/x\n". It throws
// DatabaseError when the file cannot be opened for appending.
void AliasFile::add(const QString& alias, const QString& entry) {
    QFile ini(m_dir.filePath(QStringLiteral("aliases.ini")));
    if (!ini.open(QIODevice::Append))
        throw data::DatabaseError(QStringLiteral("cannot write %1").arg(ini.fileName()));
    ini.write(QStringLiteral("[%1]\n%2\n").arg(alias, entry).toUtf8());
}

// The alias "clinic" gives <folder>/clinic.sqlite. Only the alias is written here, not the
// database file.
QString AliasFile::addFile(const QString& alias) {
    const QString path = m_dir.filePath(alias + QStringLiteral(".sqlite"));
    add(alias, QStringLiteral("engine=sqlite\npath=%1").arg(path));
    return path;
}

// Lets a ToolRun streamed after a failed EXPECT show its exit code and both outputs, through
// PrintTo.
std::ostream& operator<<(std::ostream& os, const ToolRun& run) {
    PrintTo(run, &os);
    return os;
}

// The mask 07777 drops the file-type bits and keeps setuid, setgid and sticky; for example,
// st_mode 0100600 gives 0600. Any stat failure gives -1, not only a missing file.
int modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

void PrintTo(const ToolRun& run, std::ostream* os) {
    *os << "exit " << run.code << ", out: " << run.out.toStdString()
        << ", err: " << run.err.toStdString();
}

ToolRun runTool(const QStringList& args) {
    ToolRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    // Both QTextStreams write straight into the returned ToolRun's strings.
    run.code = dbtool::run(args, out, err);
    return run;
}

QStringList tableRows(data::Database& db, const QString& table) {
    const data::TableInfo& info = db.table(table);
    const QVector<data::FieldDef> fields = ownFields(info);
    // Column 0 is the row id and column i+1 is own field i, which is why the loop reads s.column(i
    // + 1, fields[i].type). For example, row id 7 with Naim 'x' and a null second field gives "7:
    // \"x\" | NULL".
    QStringList columns{info.rowIdSql};
    for (const data::FieldDef& f : fields)
        columns << db.flavor().name(f.name);
    data::Statement s(db,
                      QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
                          .arg(columns.join(u", "), db.flavor().name(info.name), info.rowIdSql));
    QStringList rows;
    while (s.step()) {
        QStringList cells;
        for (int i = 0; i < fields.size(); ++i)
            cells << cellText(s.column(i + 1, fields[i].type));
        rows << QString::number(s.columnInt64(0)) + QStringLiteral(": ") + cells.join(u" | ");
    }
    return rows;
}

QMap<QString, QStringList> clinicRows(data::Database& db) {
    // A QMap keeps the tables sorted by name, so two results are equal exactly when every table's
    // row list is equal.
    QMap<QString, QStringList> rows;
    for (const QString& table : data::clinic::tableNames())
        rows.insert(table, tableRows(db, table));
    return rows;
}

void punchGaps(data::Database& db) {
    for (const QString& table : data::clinic::tableNames()) {
        const data::TableInfo& info = db.table(table);
        // Deletes the rows whose id mod 3 is 2 but keeps the row with the highest id. For ids 1..8
        // this deletes 2 and 5 and keeps 8, even though 8 mod 3 is 2.
        db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 % 3 = 2 AND %2 < (SELECT max(%2) FROM %1)")
                    .arg(db.flavor().name(info.name), info.rowIdSql));
    }
}

QStringList newRowIdProblems(data::Database& db) {
    QStringList problems;
    for (const QString& table : data::clinic::tableNames()) {
        const data::TableInfo& info = db.table(table);
        // Each clinic table must have a String field, since the insert below names the first one
        // found.
        const auto text = std::find_if(info.fields.begin(), info.fields.end(), [](const auto& f) {
            return f.type == data::FieldType::String;
        });
        // The expected id is taken before the insert; with a highest id of 41, the new row must be
        // 42.
        const std::int64_t expected = highestRowId(db, info) + 1;
        try {
            data::Statement insert(
                db, QStringLiteral("INSERT INTO %1 (%2) VALUES ('новая запись')")
                        .arg(db.flavor().name(info.name), db.flavor().name(text->name)));
            insert.step();
        } catch (const data::DatabaseError& e) {
            // A refused insert is listed with the database's message, and that table's id is not
            // checked.
            problems << table + QStringLiteral(": refused, ") + e.message();
            continue;
        }
        const std::int64_t got = highestRowId(db, info);
        if (got != expected)
            problems << QStringLiteral("%1: got %2, expected %3").arg(table).arg(got).arg(expected);
    }
    return problems;
}
