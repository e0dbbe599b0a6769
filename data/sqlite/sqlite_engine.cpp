#include "sqlite_engine.h"

#include "decimal_sum.h"
#include "file_access.h"
#include "file_row_locks.h"

#include "data/display_text.h"
#include "data/errors.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace data::sqlite {

namespace {

constexpr char kStartsWith[] = "procdesk_starts_with";
constexpr char kDecimalSum[] = "procdesk_decimal_sum";

// The day stored text names when it is a day as the program stores one,
// "yyyy-MM-dd" of a real day; else an invalid date.
QDate storedDay(const unsigned char* t, int bytes) {
    const auto digits = [t](int from, int count) {
        int n = 0;
        for (int i = from; i < from + count; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return -1;
            n = n * 10 + (t[i] - '0');
        }
        return n;
    };
    if (!t || bytes != 10 || t[4] != '-' || t[7] != '-')
        return QDate();
    const int year = digits(0, 4);
    const int month = digits(5, 2);
    const int day = digits(8, 2);
    return year < 0 || month < 0 || day < 0 ? QDate() : QDate(year, month, day);
}

QString textOf(sqlite3_value* v) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
    return t ? QString::fromUtf8(t, sqlite3_value_bytes(v)) : QString();
}

// procdesk_starts_with(cell, prefix, field type, currency): whether the cell,
// as a grid shows it, starts with the prefix in any letter case. A string is
// compared as stored; a number or a date as the desktop writes it; NULL as
// empty text. The reading of a stored cell follows Statement::column.
void startsWith(sqlite3_context* context, int, sqlite3_value** argv) {
    QString shown;
    sqlite3_value* cell = argv[0];
    const int stored = sqlite3_value_type(cell);
    if (stored != SQLITE_NULL) {
        FieldDef def;
        def.type = FieldType(sqlite3_value_int(argv[2]));
        def.currency = sqlite3_value_int(argv[3]) != 0;
        const bool number = stored == SQLITE_INTEGER || stored == SQLITE_FLOAT;
        switch (def.type) {
        case FieldType::String:
            shown = textOf(cell);
            break;
        case FieldType::Integer:
        case FieldType::AutoInc:
            shown = number ? display::text(def, Value::integer(sqlite3_value_int64(cell)))
                           : textOf(cell);
            break;
        case FieldType::Float:
            shown =
                number ? display::text(def, Value::real(sqlite3_value_double(cell))) : textOf(cell);
            break;
        case FieldType::Date: {
            const QDate d = stored == SQLITE_TEXT
                                ? storedDay(sqlite3_value_text(cell), sqlite3_value_bytes(cell))
                                : QDate();
            shown = d.isValid() ? display::text(def, Value::date(d)) : textOf(cell);
            break;
        }
        }
    }
    sqlite3_result_int(context, shown.startsWith(textOf(argv[1]), Qt::CaseInsensitive) ? 1 : 0);
}

// procdesk_decimal_sum(x): SUM as the server's SUM(x::numeric) gives it.
// A value stored as text ("NaN", "12,5") is no number: the sum is none
// either, rather than one that leaves it out.
void decimalSumStep(sqlite3_context* context, int, sqlite3_value** argv) {
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_NULL)
        return;
    auto* sum = static_cast<DecimalSum*>(sqlite3_aggregate_context(context, sizeof(DecimalSum)));
    if (!sum) {
        sqlite3_result_error_nomem(context);
        return;
    }
    sum->add(type == SQLITE_INTEGER || type == SQLITE_FLOAT
                 ? sqlite3_value_double(argv[0])
                 : std::numeric_limits<double>::quiet_NaN());
}

void decimalSumFinal(sqlite3_context* context) {
    const auto* sum = static_cast<DecimalSum*>(sqlite3_aggregate_context(context, 0));
    if (!sum || sum->empty()) {
        sqlite3_result_null(context);
        return;
    }
    // SQLite makes a NaN double NULL, which reads as no sum at all.
    const double total = sum->result();
    if (std::isnan(total))
        sqlite3_result_text(context, "NaN", -1, SQLITE_STATIC);
    else
        sqlite3_result_double(context, total);
}

// The prefix test is compared as Qt compares, so "массаж" finds "Массаж":
// SQLite's own lower() and LIKE fold only ASCII letters.
void addFunctions(sqlite3* db) {
    sqlite3_create_function_v2(db, kStartsWith, 4,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               &startsWith, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, kDecimalSum, 1,
                               SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                               nullptr, &decimalSumStep, &decimalSumFinal, nullptr);
}

// SQLite's own English texts and what the user reads instead. The names the
// engine quotes (tables, fields, the words near a mistake) are kept; "main."
// is the engine's name for the file itself and means nothing to the user.
struct EngineText {
    QRegularExpression pattern; // the whole engine text
    QString russian;            // %1, %2: the captured parts, in order
    bool fieldList = false;     // %2 lists fields as "fam.a, fam.b"
};

const std::vector<EngineText>& queryTexts() {
    static const std::vector<EngineText> texts = {
        {QRegularExpression(QStringLiteral("^no such table: (?:main\\.)?(.+)$")),
         QStringLiteral("Таблица «%1» не найдена")},
        {QRegularExpression(QStringLiteral("^no such column: (.+)$")),
         QStringLiteral("Поле «%1» не найдено")},
        {QRegularExpression(QStringLiteral("^no such index: (?:main\\.)?(.+)$")),
         QStringLiteral("Индекс «%1» не найден")},
        {QRegularExpression(QStringLiteral("^no such function: (.+)$")),
         QStringLiteral("Функция «%1» неизвестна базе данных")},
        {QRegularExpression(QStringLiteral("^table (?:main\\.)?(.+) has no column named (.+)$")),
         QStringLiteral("В таблице «%1» нет поля «%2»")},
        {QRegularExpression(QStringLiteral("^ambiguous column name: (.+)$")),
         QStringLiteral("Поле «%1» есть в нескольких таблицах запроса")},
        {QRegularExpression(QStringLiteral("^near \"(.*)\": syntax error$")),
         QStringLiteral("Ошибка в тексте запроса рядом с «%1»")},
        {QRegularExpression(QStringLiteral("^\"?(.*?)\"?: syntax error$")),
         QStringLiteral("Ошибка в тексте запроса рядом с «%1»")},
        {QRegularExpression(QStringLiteral("^unrecognized token: \"(.*)\"$")),
         QStringLiteral("Ошибка в тексте запроса: непонятный знак «%1»")},
        {QRegularExpression(QStringLiteral("^incomplete input$")),
         QStringLiteral("Текст запроса не закончен")},
        {QRegularExpression(QStringLiteral("^wrong number of arguments to function (.+)\\(\\)$")),
         QStringLiteral("Неверное число аргументов функции «%1»")},
    };
    return texts;
}

// What follows "Запись отклонена правилами таблицы: ".
const std::vector<EngineText>& constraintTexts() {
    static const std::vector<EngineText> texts = {
        {QRegularExpression(QStringLiteral("^CHECK constraint failed: (.+)$")),
         QStringLiteral("не выполнено условие «%1»")},
        {QRegularExpression(QStringLiteral("^NOT NULL constraint failed: ([^.]+)\\.(.+)$")),
         QStringLiteral("поле «%2» таблицы «%1» должно быть заполнено")},
        {QRegularExpression(QStringLiteral("^UNIQUE constraint failed: ([^.]+)\\.([^,]+)$")),
         QStringLiteral("значение поля «%2» таблицы «%1» уже есть в другой записи")},
        // Several fields: "fam.a, fam.b".
        {QRegularExpression(QStringLiteral("^UNIQUE constraint failed: ([^.]+)\\.(.+)$")),
         QStringLiteral("сочетание полей «%2» таблицы «%1» уже есть в другой записи"), true},
        {QRegularExpression(QStringLiteral("^FOREIGN KEY constraint failed$")),
         QStringLiteral("запись ссылается на отсутствующую запись другой таблицы")},
    };
    return texts;
}

// The Russian text for an engine text the table knows; empty otherwise.
QString translated(const std::vector<EngineText>& texts, const QString& engineText) {
    static const QRegularExpression tableInList(QStringLiteral(",\\s*[^.,\\s]+\\."));
    for (const EngineText& t : texts) {
        const QRegularExpressionMatch m = t.pattern.match(engineText);
        if (!m.hasMatch())
            continue;
        QStringList parts = m.capturedTexts().mid(1);
        if (t.fieldList)
            parts[1].replace(tableInList, QStringLiteral(", "));
        // One pass, so a quoted part holding "%2" stays as it is.
        switch (parts.size()) {
        case 0:
            return t.russian;
        case 1:
            return t.russian.arg(parts[0]);
        default:
            return t.russian.arg(parts[0], parts[1]);
        }
    }
    return QString();
}

// A text of the database's own rules (a trigger's message) is the author's
// and is shown as written; only such a text in Russian can reach the user.
bool isRussian(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

} // namespace

// ---------------------------------------------------------------- statement

namespace {

class SqliteStatement : public EngineStatement {
public:
    SqliteStatement(SqliteConnection& db, const QString& sql) : m_db(db) {
        const QByteArray utf8 = sql.toUtf8();
        const int rc =
            sqlite3_prepare_v2(db.handle(), utf8.constData(), int(utf8.size()), &m_stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            db.fail(rc);
        }
    }
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }

    void bind(int index, const Value& value) override {
        int rc = SQLITE_OK;
        switch (value.kind()) {
        case Value::Kind::Null:
            rc = sqlite3_bind_null(m_stmt, index);
            break;
        case Value::Kind::Integer:
            rc = sqlite3_bind_int64(m_stmt, index, value.asInteger());
            break;
        case Value::Kind::Float:
            rc = sqlite3_bind_double(m_stmt, index, value.asFloat());
            break;
        case Value::Kind::Text: {
            const QByteArray u = value.asText().toUtf8();
            rc = sqlite3_bind_text(m_stmt, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            break;
        }
        case Value::Kind::Date: {
            const QByteArray u = value.asDate().toString(Qt::ISODate).toLatin1();
            rc = sqlite3_bind_text(m_stmt, index, u.constData(), int(u.size()), SQLITE_TRANSIENT);
            break;
        }
        }
        if (rc != SQLITE_OK)
            m_db.fail(rc);
    }

    bool step() override {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        const QString text = QString::fromUtf8(sqlite3_errmsg(m_db.handle()));
        sqlite3_reset(m_stmt);
        m_db.fail(rc, text);
    }

    void reset() override {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

    int columnCount() const override { return sqlite3_column_count(m_stmt); }

    bool columnIsNull(int index) const override {
        return sqlite3_column_type(m_stmt, index) == SQLITE_NULL;
    }

    std::int64_t columnInt64(int index) const override {
        return sqlite3_column_int64(m_stmt, index);
    }

    Value rawColumn(int index) const override {
        switch (sqlite3_column_type(m_stmt, index)) {
        case SQLITE_NULL:
            return Value::null();
        case SQLITE_INTEGER:
            return Value::integer(sqlite3_column_int64(m_stmt, index));
        case SQLITE_FLOAT:
            return Value::real(sqlite3_column_double(m_stmt, index));
        default: {
            const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
            return Value::text(QString::fromUtf8(t, sqlite3_column_bytes(m_stmt, index)));
        }
        }
    }

    // SQLite keeps whatever another program stores. A number stored as text
    // ("12,5", "NaN") or a day that is not the ISO text of a real day
    // ("2024-02-30", "вчера") reads as the text it is: it shows as stored and
    // is written back unchanged, never as another number, another day or
    // nothing.
    Value column(int index, FieldType type) const override {
        const int stored = sqlite3_column_type(m_stmt, index);
        if (stored == SQLITE_NULL)
            return Value::null();
        const bool number = stored == SQLITE_INTEGER || stored == SQLITE_FLOAT;
        switch (type) {
        case FieldType::Integer:
        case FieldType::AutoInc:
            if (!number)
                break;
            return Value::integer(sqlite3_column_int64(m_stmt, index));
        case FieldType::Float:
            if (!number)
                break;
            return Value::real(sqlite3_column_double(m_stmt, index));
        case FieldType::Date: {
            if (stored != SQLITE_TEXT)
                break;
            const QDate d =
                storedDay(sqlite3_column_text(m_stmt, index), sqlite3_column_bytes(m_stmt, index));
            if (d.isValid())
                return Value::date(d);
            break;
        }
        case FieldType::String:
            break;
        }
        return rawText(index);
    }

private:
    Value rawText(int index) const {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
        return Value::text(QString::fromUtf8(t, sqlite3_column_bytes(m_stmt, index)));
    }

    SqliteConnection& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// One row of a schema query, read as text.
QString textAt(EngineStatement& s, int column) {
    return s.column(column, FieldType::String).toText();
}

} // namespace

// --------------------------------------------------------------- connection

FieldDef fieldFromDeclaredType(const QString& name, const QString& declType, bool autoIncKey) {
    FieldDef f;
    f.name = name;
    const QString t = declType.trimmed().toUpper();
    static const QRegularExpression sized(QStringLiteral("^(VAR)?CHAR\\s*\\(\\s*(\\d+)\\s*\\)"));
    if (autoIncKey) {
        f.type = FieldType::AutoInc;
        f.readOnly = true;
    } else if (const auto m = sized.match(t); m.hasMatch()) {
        f.type = FieldType::String;
        f.size = m.captured(2).toInt();
    } else if (t.startsWith(QLatin1String("DATE"))) {
        f.type = FieldType::Date;
    } else if (t.contains(QLatin1String("INT"))) {
        f.type = FieldType::Integer;
    } else if (t.contains(QLatin1String("FLOA")) || t.contains(QLatin1String("REAL")) ||
               t.contains(QLatin1String("DOUB")) || t.contains(QLatin1String("CURRENCY"))) {
        f.type = FieldType::Float;
        f.currency = t.contains(QLatin1String("CURRENCY"));
    } else {
        f.type = FieldType::String;
    }
    return f;
}

SqliteConnection::SqliteConnection(QString path, sqlite3* db) : m_path(std::move(path)), m_db(db) {}

// A trigger's statements come as "-- TRIGGER name": they run within the
// statement that fired them.
int SqliteConnection::traced(unsigned, void* connection, void*, void* text) {
    const char* sql = static_cast<const char*>(text);
    if (!(sql && sql[0] == '-' && sql[1] == '-'))
        static_cast<SqliteConnection*>(connection)->countStatement();
    return 0;
}

// The last program to close the file gives it back its rollback journal
// (the change is refused at once while any other connection has the file
// open, or a read of this one's is still held): a closed file then keeps no
// log beside it, so that a WAL found beside a closed file is known to be
// another database's.
SqliteConnection::~SqliteConnection() {
    if (m_writeAheadLog) {
        for (sqlite3_stmt* s = sqlite3_next_stmt(m_db, nullptr); s; s = sqlite3_next_stmt(m_db, s))
            sqlite3_reset(s);
        sqlite3_busy_timeout(m_db, 0);
        sqlite3_exec(m_db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
    }
    sqlite3_close_v2(m_db);
}

namespace {

// Whether the file's header says it keeps a rollback journal, not a WAL.
bool keepsRollbackJournal(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray header = file.read(20);
    return header.size() == 20 && header.startsWith(QByteArrayView("SQLite format 3\0", 16)) &&
           header[18] == 1 && header[19] == 1;
}

// What the engine must not be let near, looked at before it opens the file:
// it would read a WAL found beside a file that keeps none (another
// database's, left there) into it.
void refuseUnfitFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        throw DatabaseError(QStringLiteral("База данных «%1» не найдена").arg(path));
    if (info.isDir())
        throw DatabaseError(QStringLiteral("«%1» — каталог, а не файл базы данных").arg(path));
    // The engine names the WAL after the file it opens, links followed.
    const QString wal = info.canonicalFilePath() + QStringLiteral("-wal");
    if (QFileInfo(wal).size() > 0 && keepsRollbackJournal(path))
        throw DatabaseError(QStringLiteral("Рядом с базой данных «%1» лежит чужой журнал «%2»: "
                                           "база данных не открыта, чтобы не перенести в неё "
                                           "чужие изменения; уберите журнал из её каталога")
                                .arg(path, wal));
}

} // namespace

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString& path, bool create) {
    if (!create)
        refuseUnfitFile(path);
    // SQLite would make the file as the umask lets it, readable by everyone;
    // its journals then take the file's own mode.
    if (create)
        createFile(path);
    // Seen before the first read, so a restore never runs under this program.
    std::unique_ptr<FilePresence> presence = FilePresence::join(path);
    auto result = openWith(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
    result->m_presence = std::move(presence);
    // Each post is committed durably before it returns.
    result->exec(QStringLiteral("PRAGMA synchronous=FULL"));
    return result;
}

// With a write-ahead log, a reader never holds writers back: a long report
// reads one state of the file while the desks go on posting, and a post
// commits once its log is on the disk (synchronous=FULL). A file that cannot
// take one (read-only, or held by another program just now) keeps its
// rollback journal: everything works, readers only wait for writers as before.
void SqliteConnection::openForWork() {
    if (!m_presence || m_writeAheadLog)
        return;
    // Taken up only while no other program has the file open in the old way
    // (the next program to start tries again): nobody waits for it.
    sqlite3_busy_timeout(m_db, 0);
    try {
        SqliteStatement mode(*this, QStringLiteral("PRAGMA journal_mode=WAL"));
        m_writeAheadLog = mode.step() && textAt(mode, 0) == QLatin1String("wal");
    } catch (const DatabaseError&) {
        m_writeAheadLog = false;
    }
    sqlite3_busy_timeout(m_db, m_waitMs);
}

std::unique_ptr<SqliteConnection> SqliteConnection::openReadOnly(const QString& path) {
    if (!QFileInfo::exists(path))
        throw DatabaseError(QStringLiteral("База данных «%1» не найдена").arg(path));
    return openWith(path, SQLITE_OPEN_READONLY);
}

std::unique_ptr<SqliteConnection> SqliteConnection::openWith(const QString& path, int flags) {
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2(path.toUtf8().constData(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr);
    std::unique_ptr<SqliteConnection> result(new SqliteConnection(path, db));
    if (rc != SQLITE_OK)
        result->fail(rc);
    sqlite3_extended_result_codes(db, 0);
    // Another desk may hold the file for a moment; wait rather than fail.
    sqlite3_busy_timeout(db, result->m_waitMs);
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &SqliteConnection::traced, result.get());
    // Reading the schema proves the file is a database.
    result->exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    addFunctions(db);
    return result;
}

const SqlFlavor& SqliteConnection::flavor() const {
    static const SqlFlavor flavor = [] {
        SqlFlavor f;
        f.nullSafeEqual = QStringLiteral("IS");
        f.nullSafeNotEqual = QStringLiteral("IS NOT");
        // NULLs already sort first; one writer at a time, so nothing changes
        // between a check and the write.
        f.prefixFunction = QString::fromLatin1(kStartsWith);
        f.floatSum = QString::fromLatin1(kDecimalSum) + QStringLiteral("(%1)");
        f.begin = QStringLiteral("BEGIN IMMEDIATE");
        return f;
    }();
    return flavor;
}

std::unique_ptr<EngineStatement> SqliteConnection::prepare(const QString& sql) {
    return std::make_unique<SqliteStatement>(*this, sql);
}

void SqliteConnection::exec(const QString& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    const QString text = err ? QString::fromUtf8(err) : QString();
    sqlite3_free(err);
    if (rc != SQLITE_OK)
        fail(rc, text);
}

std::optional<std::uint64_t> SqliteConnection::dataVersion() const {
    unsigned int version = 0;
    if (sqlite3_file_control(m_db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
        return std::nullopt;
    return version;
}

void SqliteConnection::setWaitTimeout(int milliseconds) {
    m_waitMs = milliseconds;
    sqlite3_busy_timeout(m_db, milliseconds);
}

std::unique_ptr<RowLocks> SqliteConnection::rowLocks() {
    return std::make_unique<FileRowLocks>(m_path + QStringLiteral("-locks"), sideFileMode(m_path));
}

std::optional<TableInfo> SqliteConnection::readTable(const QString& storedName) {
    SqliteStatement found(*this, QStringLiteral("SELECT name, sql FROM sqlite_master "
                                                "WHERE type='table' AND lower(name)=?1"));
    found.bind(1, Value::text(storedName.toLower()));
    if (!found.step())
        return std::nullopt;
    TableInfo info;
    info.name = storedName.toLower();
    const bool autoinc =
        textAt(found, 1).contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);
    SqliteStatement s(*this, QStringLiteral("SELECT name, type, pk FROM pragma_table_info(?1)"));
    s.bind(1, Value::text(textAt(found, 0)));
    while (s.step()) {
        const QString col = textAt(s, 0);
        const QString type = textAt(s, 1);
        const bool key = s.columnInt64(2) == 1 && autoinc &&
                         type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        info.fields.push_back(fieldFromDeclaredType(col, type, key));
        if (key)
            info.keyField = col;
    }
    return info;
}

QStringList SqliteConnection::indexColumns(const QString& storedTable, const QString& index) {
    SqliteStatement s(*this, QStringLiteral("SELECT name FROM sqlite_master WHERE type='index' "
                                            "AND lower(tbl_name)=?1 AND lower(name)=?2"));
    s.bind(1, Value::text(storedTable.toLower()));
    s.bind(2, Value::text(index.toLower()));
    if (!s.step())
        return {};
    const QString stored = textAt(s, 0);
    QStringList cols;
    SqliteStatement c(*this,
                      QStringLiteral("SELECT name FROM pragma_index_info(?1) ORDER BY seqno"));
    c.bind(1, Value::text(stored));
    while (c.step())
        cols << textAt(c, 0);
    return cols;
}

// The declared type carries the field's type for fieldFromDeclaredType; a
// string's size is also enforced by the table, so that no other program can
// store what the field cannot hold.
QStringList SqliteConnection::createTableSql(const QString& table, const QVector<FieldDef>& fields,
                                             const QString&) const {
    // The program's own names, as they read in the schema and in messages.
    QStringList columns;
    for (const FieldDef& f : fields) {
        const QString& name = f.name;
        switch (f.type) {
        case FieldType::AutoInc:
            columns << name + QStringLiteral(" INTEGER PRIMARY KEY AUTOINCREMENT");
            break;
        case FieldType::Float:
            columns << name + (f.currency ? QStringLiteral(" FLOAT CURRENCY")
                                          : QStringLiteral(" FLOAT"));
            break;
        case FieldType::String:
            columns << (f.size > 0 ? QStringLiteral("%1 VARCHAR(%2) CHECK (length(%1) <= %2)")
                                         .arg(name)
                                         .arg(f.size)
                                   : name + QStringLiteral(" TEXT"));
            break;
        case FieldType::Date:
            columns << name + QStringLiteral(" DATE");
            break;
        case FieldType::Integer:
            columns << name + QStringLiteral(" INTEGER");
            break;
        }
    }
    return {QStringLiteral("CREATE TABLE %1 (%2)").arg(table, columns.join(QLatin1String(", ")))};
}

// Every index ends with the rowid by itself.
QString SqliteConnection::createIndexSql(const QString& index, const TableInfo& table,
                                         const QStringList& columns) const {
    QStringList cols;
    for (const QString& c : columns)
        cols << flavor().name(c);
    return QStringLiteral("CREATE INDEX %1 ON %2 (%3)")
        .arg(flavor().name(index), flavor().name(table.name), cols.join(QLatin1String(", ")));
}

namespace {

const char* const kTriggerEvents[] = {"INSERT", "UPDATE", "DELETE"};

QString triggerName(const SqlFlavor& flavor, const QString& name, const char* event) {
    return flavor.name(name + u'_' + QString::fromLatin1(event).toLower());
}

QString sqlLiteral(QString text) {
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

} // namespace

// One trigger an event, made where it is missing: SQLite has no owners, so
// ownersRights changes nothing.
QStringList SqliteConnection::rowTriggerSql(const QString& name, const TableInfo& table,
                                            const RowTrigger& trigger) const {
    const QStringList* statements[] = {&trigger.onInsert, &trigger.onUpdate, &trigger.onDelete};
    QStringList sql;
    for (int i = 0; i < 3; ++i)
        sql << QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 AFTER %2 ON %3 BEGIN %4; END")
                   .arg(triggerName(flavor(), name, kTriggerEvents[i]),
                        QLatin1String(kTriggerEvents[i]), flavor().name(table.name),
                        statements[i]->join(u"; "));
    return sql;
}

bool SqliteConnection::rowTriggerExists(const QString& name, const TableInfo& table) {
    SqliteStatement found(*this, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE "
                                                "type = 'trigger' AND tbl_name = ?1 AND name "
                                                "IN (?2, ?3, ?4)"));
    found.bind(1, Value::text(table.name));
    for (int i = 0; i < 3; ++i)
        found.bind(i + 2,
                   Value::text(name + u'_' + QString::fromLatin1(kTriggerEvents[i]).toLower()));
    return found.step() && found.columnInt64(0) == 3;
}

// A trigger of this connection alone (TEMP), which other programs on the
// file never run: the rows they add keep NULL.
QStringList SqliteConnection::writerSql(const QString& table, const QString& column,
                                        const QString& who) const {
    // The body names the table unqualified, as SQLite requires; it resolves
    // to main's, there being no temporary one.
    const QString t = flavor().name(table);
    const QString c = flavor().name(column);
    return {QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS %1 AFTER INSERT ON main.%2 WHEN "
                           "new.%3 IS NULL BEGIN UPDATE %2 SET %3 = %4 WHERE rowid = new.rowid; "
                           "END")
                .arg(flavor().name(table + QStringLiteral("_writer")), t, c, sqlLiteral(who))};
}

QStringList SqliteConnection::unnamedWriterSql(const QString& table) const {
    return {QStringLiteral("DROP TRIGGER IF EXISTS temp.%1")
                .arg(flavor().name(table + QStringLiteral("_writer")))};
}

// The pages themselves, then every date column: SQLite stores whatever it is
// given, and a date is only a date as ISO text of a real day (date() alone
// takes "2024-02-30"; a shift by no days makes it "2024-03-01").
QStringList SqliteConnection::integrityProblems() {
    QStringList problems;
    SqliteStatement integrity(*this, QStringLiteral("PRAGMA integrity_check"));
    while (integrity.step()) {
        const QString line = textAt(integrity, 0);
        if (line != QLatin1String("ok"))
            problems << QStringLiteral("целостность: %1").arg(line);
    }
    if (!problems.isEmpty())
        return problems;
    QStringList tables;
    SqliteStatement names(*this, QStringLiteral("SELECT name FROM sqlite_master WHERE "
                                                "type='table' AND name NOT LIKE 'sqlite%'"));
    while (names.step())
        tables << textAt(names, 0);
    for (const QString& t : tables) {
        const std::optional<TableInfo> info = readTable(t);
        for (const FieldDef& f : info->fields) {
            if (f.type != FieldType::Date)
                continue;
            const QString c = flavor().name(f.name);
            SqliteStatement bad(
                *this, QStringLiteral("SELECT count(*) FROM %1 WHERE %2 IS NOT NULL AND "
                                      "(typeof(%2) <> 'text' OR date(%2, '+0 days') IS NULL OR "
                                      "date(%2, '+0 days') <> %2)")
                           .arg(flavor().name(t), c));
            if (bad.step() && bad.columnInt64(0) > 0)
                problems << QStringLiteral("в таблице «%1» %2 строк с неверной датой")
                                .arg(info->name)
                                .arg(bad.columnInt64(0));
        }
    }
    return problems;
}

void SqliteConnection::verifyPages() {
    // The engine takes an empty file for a new database; nobody's clinic is in it.
    if (QFileInfo(m_path).size() == 0)
        throw DatabaseError(QStringLiteral("Файл базы данных «%1» пуст").arg(m_path));
    // The first problem is enough; a page the check cannot read at all stops
    // it with SQLITE_CORRUPT itself.
    SqliteStatement check(*this, QStringLiteral("PRAGMA quick_check(1)"));
    if (check.step() && textAt(check, 0) != QLatin1String("ok"))
        fail(SQLITE_CORRUPT);
}

void SqliteConnection::fail(int rc) const {
    fail(rc, m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString());
}

void SqliteConnection::fail(int rc, const QString& engineText) const {
    const int primary = rc & 0xFF;
    const QString engine = engineText.trimmed();
    QString text;
    switch (primary) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        text = QStringLiteral("База данных «%1» занята другой программой, повторите попытку")
                   .arg(m_path);
        break;
    case SQLITE_READONLY:
        text = QStringLiteral("База данных «%1» открыта только для чтения: изменения не сохранены")
                   .arg(m_path);
        break;
    case SQLITE_NOTADB:
        text = QStringLiteral("Файл «%1» не является базой данных или повреждён").arg(m_path);
        break;
    case SQLITE_CORRUPT:
        text = QStringLiteral("Файл базы данных «%1» повреждён").arg(m_path);
        break;
    case SQLITE_CANTOPEN:
        text = QStringLiteral("Не удаётся открыть базу данных «%1»").arg(m_path);
        break;
    case SQLITE_FULL:
        text =
            QStringLiteral("Недостаточно места на диске для записи в базу данных «%1»").arg(m_path);
        break;
    case SQLITE_IOERR:
        text = QStringLiteral("Ошибка ввода-вывода при работе с базой данных «%1»").arg(m_path);
        break;
    case SQLITE_NOMEM:
        text = QStringLiteral("Недостаточно памяти для работы с базой данных «%1»").arg(m_path);
        break;
    case SQLITE_CONSTRAINT: {
        QString reason = translated(constraintTexts(), engine);
        if (reason.isEmpty() && isRussian(engine))
            reason = engine;
        text = reason.isEmpty()
                   ? QStringLiteral("Запись отклонена правилами таблицы (код %1)").arg(rc)
                   : QStringLiteral("Запись отклонена правилами таблицы: %1").arg(reason);
        break;
    }
    default:
        // Callers tell an engine that gave no text by its code in that text.
        if (engine.isEmpty()) {
            text = EngineError::textFor(engine, rc);
            break;
        }
        text = translated(queryTexts(), engine);
        if (text.isEmpty())
            text =
                isRussian(engine) ? engine : QStringLiteral("Ошибка базы данных (код %1)").arg(rc);
        break;
    }
    throw EngineError(text, rc);
}

} // namespace data::sqlite
