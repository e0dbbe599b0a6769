#include "clinic_schema.h"

#include "database.h"
#include "errors.h"

namespace data::clinic {

namespace {

struct ExpectedField {
    const char* name;
    FieldType type;
    int size;
    bool currency;
};

struct ExpectedTable {
    const char* name;
    const char* ddl;
    std::initializer_list<ExpectedField> fields;
};

// String sizes are also enforced by the table itself, so that no other
// program can store what the declared field cannot hold.
const ExpectedTable kTables[] = {
    {"fam",
     "CREATE TABLE fam (N_kurs FLOAT, Fio VARCHAR(25) CHECK (length(Fio) <= 25))",
     {{"N_kurs", FieldType::Float, 0, false}, {"Fio", FieldType::String, 25, false}}},
    {"oper",
     "CREATE TABLE oper (Nomer INTEGER PRIMARY KEY AUTOINCREMENT, N_kurs FLOAT, "
     "Naim VARCHAR(35) CHECK (length(Naim) <= 35), Date_p DATE, "
     "Cena_v FLOAT CURRENCY, Cena_d FLOAT CURRENCY, Mask VARCHAR(1) CHECK (length(Mask) <= 1))",
     {{"Nomer", FieldType::AutoInc, 0, false},
      {"N_kurs", FieldType::Float, 0, false},
      {"Naim", FieldType::String, 35, false},
      {"Date_p", FieldType::Date, 0, false},
      {"Cena_v", FieldType::Float, 0, true},
      {"Cena_d", FieldType::Float, 0, true},
      {"Mask", FieldType::String, 1, false}}},
    {"proc",
     "CREATE TABLE proc (Nom FLOAT, Naim VARCHAR(35) CHECK (length(Naim) <= 35), "
     "Cena_v FLOAT CURRENCY, Cena_d FLOAT CURRENCY, Mask VARCHAR(1) CHECK (length(Mask) <= 1))",
     {{"Nom", FieldType::Float, 0, false},
      {"Naim", FieldType::String, 35, false},
      {"Cena_v", FieldType::Float, 0, true},
      {"Cena_d", FieldType::Float, 0, true},
      {"Mask", FieldType::String, 1, false}}},
    {"procd",
     "CREATE TABLE procd (Naim VARCHAR(35) CHECK (length(Naim) <= 35))",
     {{"Naim", FieldType::String, 35, false}}},
};

// "kurs_op" links cards to their assignments. The other two serve the period
// listings and summaries: assignments in name order with every column they
// read, so a report neither sorts a whole period nor reads the rows
// themselves, and cards found by number for the join.
const char* const kIndexDdl[] = {
    "CREATE INDEX kurs_op ON oper (N_kurs)",
    "CREATE INDEX oper_naim ON oper (Naim, Mask, Date_p, Cena_v, Cena_d, N_kurs)",
    "CREATE INDEX fam_kurs ON fam (N_kurs)",
};

QString typeText(FieldType t) {
    switch (t) {
    case FieldType::String: return QStringLiteral("строка");
    case FieldType::Integer: return QStringLiteral("целое");
    case FieldType::AutoInc: return QStringLiteral("счётчик");
    case FieldType::Float: return QStringLiteral("число");
    case FieldType::Date: return QStringLiteral("дата");
    }
    return QString();
}

} // namespace

void createTables(Database& db) {
    for (const auto& t : kTables)
        if (db.tableExists(QString::fromLatin1(t.name)))
            throw DatabaseError(
                QStringLiteral("Таблица «%1» уже существует: база данных не пуста").arg(QLatin1String(t.name)));
    db.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        for (const auto& t : kTables)
            db.exec(QString::fromLatin1(t.ddl));
        for (const char* ddl : kIndexDdl)
            db.exec(QString::fromLatin1(ddl));
        db.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        db.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

QStringList check(Database& db) {
    QStringList problems;
    for (const auto& t : kTables) {
        const QString name = QString::fromLatin1(t.name);
        if (!db.tableExists(name)) {
            problems << QStringLiteral("нет таблицы «%1»").arg(name);
            continue;
        }
        const TableInfo& info = db.table(name);
        for (const auto& f : t.fields) {
            const QString field = QString::fromLatin1(f.name);
            const int i = info.indexOf(field);
            if (i < 0) {
                problems << QStringLiteral("в таблице «%1» нет поля %2").arg(name, field);
                continue;
            }
            const FieldDef& d = info.fields[i];
            if (d.type != f.type || d.size != f.size || d.currency != f.currency)
                problems << QStringLiteral("поле %1.%2 объявлено не так: ожидается %3%4%5")
                                .arg(name, field, typeText(f.type),
                                     f.size ? QStringLiteral("(%1)").arg(f.size) : QString(),
                                     f.currency ? QStringLiteral(", денежное") : QString());
        }
    }
    if (db.tableExists(QStringLiteral("oper")) &&
        db.indexColumns(QStringLiteral("oper"), QStringLiteral("kurs_op")) != QStringList{QStringLiteral("N_kurs")})
        problems << QStringLiteral("нет индекса «kurs_op» по полю N_kurs таблицы «oper»");

    Statement integrity(db, QStringLiteral("PRAGMA integrity_check"));
    while (integrity.step()) {
        const QString line = integrity.column(0, FieldType::String).toText();
        if (line != QLatin1String("ok"))
            problems << QStringLiteral("целостность: %1").arg(line);
    }
    if (problems.isEmpty()) {
        Statement dates(db, QStringLiteral(
                                "SELECT count(*) FROM oper WHERE Date_p IS NOT NULL AND "
                                "(typeof(Date_p) <> 'text' OR date(Date_p) IS NULL OR date(Date_p) <> Date_p)"));
        if (dates.step() && dates.columnInt64(0) > 0)
            problems << QStringLiteral("в таблице «oper» %1 строк с неверной датой").arg(dates.columnInt64(0));
    }
    return problems;
}

} // namespace data::clinic
