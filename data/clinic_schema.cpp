#include "clinic_schema.h"

#include "card_search.h"
#include "change_history.h"
#include "clinic_roles.h"
#include "database.h"
#include "errors.h"

namespace data::clinic {

namespace {

struct ExpectedTable {
    const char* name;
    QVector<FieldDef> fields;
    // The news of other desks' writes names the card: a desk showing another
    // card's assignments lets it pass.
    QString newsKey;
};

FieldDef field(const QString& name, FieldType type, int size = 0, bool currency = false) {
    FieldDef f;
    f.name = name;
    f.type = type;
    f.size = size;
    f.currency = currency;
    f.readOnly = type == FieldType::AutoInc;
    return f;
}

const std::vector<ExpectedTable>& tables() {
    static const std::vector<ExpectedTable> t = {
        {"fam",
         {field(fields::N_kurs, FieldType::Float), field(fields::Fio, FieldType::String, 25)}},
        {"oper",
         {field(fields::Nomer, FieldType::AutoInc), field(fields::N_kurs, FieldType::Float),
          field(fields::Naim, FieldType::String, 35), field(fields::Date_p, FieldType::Date),
          field(fields::Cena_v, FieldType::Float, 0, true),
          field(fields::Cena_d, FieldType::Float, 0, true),
          field(fields::Mask, FieldType::String, 1)},
         fields::N_kurs},
        {"proc",
         {field(fields::Nom, FieldType::Float), field(fields::Naim, FieldType::String, 35),
          field(fields::Cena_v, FieldType::Float, 0, true),
          field(fields::Cena_d, FieldType::Float, 0, true),
          field(fields::Mask, FieldType::String, 1)}},
        {"procd", {field(fields::Naim, FieldType::String, 35)}},
    };
    return t;
}

// "kurs_op" links cards to their assignments. The other two serve the period
// listings and summaries: assignments in name order, one name's rows in the
// order they were stored (as a query orders them), with every column they
// read, so a report neither sorts a whole period nor reads the rows
// themselves, and cards found by number for the join.
struct ExpectedIndex {
    const char* name;
    const char* table;
    QStringList columns;
};

const std::vector<ExpectedIndex>& indexes() {
    static const std::vector<ExpectedIndex> i = {
        {"kurs_op", "oper", {fields::N_kurs}},
        {"oper_naim",
         "oper",
         {fields::Naim, fields::Nomer, fields::Mask, fields::Date_p, fields::Cena_v, fields::Cena_d,
          fields::N_kurs}},
        {"fam_kurs", "fam", {fields::N_kurs}},
    };
    return i;
}

// Where a database keeps its schema's version: one row, one column.
const char kVersionTable[] = "procdesk_schema";
// 2: "oper_naim" names the row id after the name, so that a listing streams
// from it in the order rows were stored.
// 3: the cards are found by the words of their names (CardSearch).
// 4: every change is recorded (ChangeHistory).
constexpr int kSchemaVersion = 4;

QString typeText(FieldType t) {
    switch (t) {
    case FieldType::String:
        return QStringLiteral("строка");
    case FieldType::Integer:
        return QStringLiteral("целое");
    case FieldType::AutoInc:
        return QStringLiteral("счётчик");
    case FieldType::Float:
        return QStringLiteral("число");
    case FieldType::Date:
        return QStringLiteral("дата");
    }
    return QString();
}

int storedVersion(Database& db) {
    if (!db.tableExists(QString::fromLatin1(kVersionTable)))
        return 1;
    Statement s(db, QStringLiteral("SELECT version FROM %1").arg(QLatin1String(kVersionTable)));
    return s.step() ? int(s.columnInt64(0)) : 1;
}

void recordVersion(Database& db) {
    const QString table = QString::fromLatin1(kVersionTable);
    if (!db.tableExists(table)) {
        FieldDef version;
        version.name = QStringLiteral("version");
        version.type = FieldType::Integer;
        for (const QString& sql : db.engine().createTableSql(table, {version}, QString()))
            db.exec(sql);
    }
    db.exec(QStringLiteral("DELETE FROM %1").arg(table));
    db.exec(QStringLiteral("INSERT INTO %1 (version) VALUES (%2)").arg(table).arg(kSchemaVersion));
}

// This version cannot tell what a newer one's schema needs, nor keep it.
// Returns the stored version.
int refuseNewer(Database& db) {
    const int stored = storedVersion(db);
    if (stored > kSchemaVersion)
        throw DatabaseError(QStringLiteral("База данных «%1» сделана более новой версией "
                                           "программы (версия схемы %2, эта программа знает "
                                           "версию %3): обновите программу")
                                .arg(db.path())
                                .arg(stored)
                                .arg(kSchemaVersion));
    return stored;
}

// Who may do what on an engine with users: desks read every table (the
// version, the search keys and the history included, which only triggers
// and the tools write) and write cards and assignments; managers also the
// price lists. Only the tables there are.
Rights rightsOf(Database& db) {
    Rights r;
    QStringList all = tableNames();
    all << CardSearch::keyTable() << ChangeHistory::table() << QString::fromLatin1(kVersionTable);
    for (const QString& table : all)
        if (db.tableExists(table))
            r.read << table;
    for (const char* table : {"fam", "oper"})
        if (r.read.contains(QLatin1String(table)))
            r.deskWrites << QString::fromLatin1(table);
    for (const char* table : {"proc", "procd"})
        if (r.read.contains(QLatin1String(table)))
            r.managerWrites << QString::fromLatin1(table);
    return r;
}

bool sameColumns(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].compare(b[i], Qt::CaseInsensitive) != 0)
            return false;
    return true;
}

// What the windows' cursors and the reports' queries need of the schema: the
// tables with their declared fields, and the index "kurs_op". Cheap: the
// tables' definitions only.
QStringList declarationProblems(Database& db) {
    QStringList problems;
    for (const auto& t : tables()) {
        const QString name = QString::fromLatin1(t.name);
        if (!db.tableExists(name)) {
            problems << QStringLiteral("нет таблицы «%1»").arg(name);
            continue;
        }
        const TableInfo& info = db.table(name);
        for (const FieldDef& f : t.fields) {
            const int i = info.indexOf(f.name);
            if (i < 0) {
                problems << QStringLiteral("в таблице «%1» нет поля %2").arg(name, f.name);
                continue;
            }
            const FieldDef& d = info.fields[i];
            if (d.type != f.type || d.size != f.size || d.currency != f.currency)
                problems << QStringLiteral("поле %1.%2 объявлено не так: ожидается %3%4%5")
                                .arg(name, f.name, typeText(f.type),
                                     f.size ? QStringLiteral("(%1)").arg(f.size) : QString(),
                                     f.currency ? QStringLiteral(", денежное") : QString());
        }
    }
    if (db.tableExists(QStringLiteral("oper"))) {
        const QStringList kursOp =
            db.indexColumns(QStringLiteral("oper"), QStringLiteral("kurs_op"));
        if (kursOp.size() != 1 || kursOp.front().compare(fields::N_kurs, Qt::CaseInsensitive) != 0)
            problems << QStringLiteral("нет индекса «kurs_op» по полю N_kurs таблицы «oper»");
    }
    return problems;
}


} // namespace

QStringList tableNames() {
    QStringList names;
    for (const auto& t : tables())
        names << QString::fromLatin1(t.name);
    return names;
}

void createTables(Database& db) {
    for (const auto& t : tables())
        if (db.tableExists(QString::fromLatin1(t.name)))
            throw DatabaseError(QStringLiteral("Таблица «%1» уже существует: база данных не пуста")
                                    .arg(QLatin1String(t.name)));
    requireGroups(db);
    EngineConnection& engine = db.engine();
    Transaction transaction(db);
    for (const QString& sql : engine.beforeTablesSql())
        db.exec(sql);
    for (const auto& t : tables())
        for (const QString& sql :
             engine.createTableSql(QString::fromLatin1(t.name), t.fields, t.newsKey))
            db.exec(sql);
    for (const auto& i : indexes())
        db.exec(engine.createIndexSql(QString::fromLatin1(i.name),
                                      db.table(QString::fromLatin1(i.table)), i.columns));
    CardSearch::createKeys(db);
    ChangeHistory::create(db);
    for (const QString& sql : engine.afterTablesSql(tableNames()))
        db.exec(sql);
    recordVersion(db);
    grantRights(db, rightsOf(db));
    transaction.commit();
}

int schemaVersion() {
    return kSchemaVersion;
}

Upgrade upgrade(Database& db) {
    for (const auto& t : tables())
        if (!db.tableExists(QString::fromLatin1(t.name)))
            throw DatabaseError(
                QStringLiteral("Нет таблицы «%1»: базу данных создаёт команда create")
                    .arg(QLatin1String(t.name)));
    const int stored = refuseNewer(db);
    // Nothing is written into a damaged file.
    db.engine().verifyPages();
    Upgrade result;
    result.from = stored;
    result.to = kSchemaVersion;
    Transaction transaction(db);
    for (const auto& i : indexes()) {
        const QString name = QString::fromLatin1(i.name);
        const QString table = QString::fromLatin1(i.table);
        const QStringList stored = db.indexColumns(table, name);
        if (sameColumns(stored, i.columns))
            continue;
        if (!stored.isEmpty())
            db.exec(QStringLiteral("DROP INDEX %1").arg(db.flavor().name(name)));
        db.exec(db.engine().createIndexSql(name, db.table(table), i.columns));
        result.done << (stored.isEmpty() ? QStringLiteral("создан индекс «%1»")
                                         : QStringLiteral("перестроен индекс «%1»"))
                           .arg(name);
    }
    if (db.tableExists(CardSearch::keyTable()) && CardSearch::staleKeys(db) > 0) {
        CardSearch::rebuildKeys(db);
        result.done << QStringLiteral("перестроены ключи поиска карт по фамилии");
    }
    if (db.tableExists(CardSearch::keyTable()) && !CardSearch::keptByOwner(db)) {
        CardSearch::keepKeys(db);
        result.done << QStringLiteral("ключи поиска карт пишет только их триггер, с правами "
                                      "владельца таблиц");
    }
    if (!db.tableExists(CardSearch::keyTable())) {
        CardSearch::createKeys(db);
        result.done << QStringLiteral("созданы ключи поиска карт по фамилии (таблица «%1»)")
                           .arg(CardSearch::keyTable());
    }
    if (!ChangeHistory::present(db)) {
        ChangeHistory::create(db);
        result.done
            << QStringLiteral("создан журнал изменений (таблица «%1»)").arg(ChangeHistory::table());
    } else if (const QStringList untracked = ChangeHistory::untracked(db); !untracked.isEmpty()) {
        ChangeHistory::track(db, untracked);
        result.done << QStringLiteral("восстановлена запись изменений таблиц %1 в журнал")
                           .arg(QStringLiteral("«%1»").arg(untracked.join(QStringLiteral("», «"))));
    }
    if (result.from != kSchemaVersion)
        result.done << QStringLiteral("записана версия схемы %1").arg(kSchemaVersion);
    recordVersion(db);
    result.done << upgradeGroups(db, rightsOf(db));
    transaction.commit();
    return result;
}

void requireUsable(Database& db) {
    db.engine().verifyPages();
    refuseNewer(db);
    // A file the program will refuse a moment later (a table or a field
    // missing) is left exactly as it was.
    if (declarationProblems(db).isEmpty())
        db.engine().openForWork();
}


QStringList check(Database& db) {
    refuseNewer(db);
    QStringList problems = declarationProblems(db);
    if (db.tableExists(QStringLiteral("fam")) &&
        db.table(QStringLiteral("fam")).indexOf(fields::Fio) >= 0 &&
        db.tableExists(CardSearch::keyTable())) {
        const std::int64_t stale = CardSearch::staleKeys(db);
        if (stale > 0)
            problems << QStringLiteral("ключи поиска карт по фамилии расходятся с картами "
                                       "(%1 строк таблицы «%2»): их перестроит команда upgrade")
                            .arg(stale)
                            .arg(CardSearch::keyTable());
    }
    if (ChangeHistory::present(db)) {
        for (const QString& table : ChangeHistory::untracked(db))
            problems << QStringLiteral("изменения таблицы «%1» не записываются в журнал (нет её "
                                       "триггеров): их создаст команда upgrade")
                            .arg(table);
    } else if (ChangeHistory::untracked(db).size() < tableNames().size()) {
        // The triggers write into a table that is gone: every write fails.
        problems << QStringLiteral("нет таблицы журнала изменений «%1», в которую пишут "
                                   "триггеры: её создаст команда upgrade")
                        .arg(ChangeHistory::table());
    }
    problems << db.engine().integrityProblems();
    return problems;
}

} // namespace data::clinic

namespace data::clinic {

QStringList setUpServer(Database& db, const QString& owner) {
    Transaction transaction(db);
    const QStringList done = setUpGroups(db, rightsOf(db), owner);
    transaction.commit();
    return done;
}

QStringList accessWarnings(Database& db) {
    QStringList said = groupWarnings(db, rightsOf(db));
    if (db.tableExists(CardSearch::keyTable()) && !CardSearch::keptByOwner(db))
        said << QStringLiteral("Ключи поиска карт (таблица «%1») пишет триггер с правами того, "
                               "кто меняет карту, и любой пользователь может подменить их: его "
                               "заменит команда upgrade")
                    .arg(CardSearch::keyTable());
    return said;
}

} // namespace data::clinic
