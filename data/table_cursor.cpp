#include "table_cursor.h"

#include "change_feed.h"
#include "database.h"
#include "display_text.h"
#include "errors.h"
#include "row_lock.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>

namespace data {

namespace {

// Rows a grid window reads beyond what it was asked for, so that scrolling by
// a line does not read again.
constexpr int kWindowMargin = 16;
// Farther than this from the current row, a grid window is read with an
// OFFSET from the nearer end instead of by walking keys from the current row.
constexpr int kWindowNear = 2000;
// A detail's rows are read this many at once when its master row changes:
// a range that fits is then known whole (its rows, their count, where each
// stands), and the grid's window needs no statement of its own.
constexpr int kWholeRange = 64;
// Look-ups a cursor keeps the answers of (see foundRow): more names than a
// price list holds.
constexpr std::size_t kFoundRows = 4096;

struct ResetOnExit {
    Statement& s;
    bool armed = true;
    ~ResetOnExit() {
        if (armed)
            s.reset();
    }
};

QString characters(int n) {
    return (n % 10 == 1 && n % 100 != 11) ? QStringLiteral("символа") : QStringLiteral("символов");
}

QDate dateFromText(const QString& text) {
    const Value v = Value::text(text);
    try {
        return v.toDate();
    } catch (const ConversionError&) {
    }
    // A day with a time of day: the time is dropped.
    const QString t = text.trimmed();
    QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid())
        dt = QLocale::system().toDateTime(t, QLocale::ShortFormat);
    if (!dt.isValid())
        dt = QLocale::system().toDateTime(t, QLocale::LongFormat);
    if (dt.isValid())
        return dt.date();
    throw ConversionError::between(v.typeName(), Value::typeName(Value::Kind::Date));
}

// A value as a field of this type stores it. checkSize is off for look-ups,
// where a longer string simply matches nothing. A string written may hold
// no NUL: SQLite would store it, but its own functions, and so its length
// check, end the text there, and the server refuses it.
Value toFieldValue(const FieldDef& f, const Value& v, bool checkSize) {
    if (v.isNull())
        return v;
    if (v.kind() == Value::Kind::Text &&
        (v.asText().isEmpty() || (f.type != FieldType::String && v.asText().trimmed().isEmpty())))
        return Value::null();
    switch (f.type) {
    case FieldType::Float:
        return Value::real(v.toDouble());
    case FieldType::Integer:
    case FieldType::AutoInc:
        return Value::integer(v.toInt64());
    case FieldType::Date:
        if (v.kind() == Value::Kind::Date)
            return v;
        if (v.kind() == Value::Kind::Text)
            return Value::date(dateFromText(v.asText()));
        return Value::date(v.toDate());
    case FieldType::String: {
        const QString text = v.toText();
        if (checkSize && text.contains(QChar(0)))
            throw DatabaseError(
                QStringLiteral("Значение поля «%1» содержит нулевой символ (код 0): такое "
                               "значение не записывается")
                    .arg(f.name));
        if (checkSize && f.size > 0) {
            const int length = int(text.toUcs4().size());
            if (length > f.size)
                throw DatabaseError(
                    QStringLiteral("Значение не помещается в поле «%1»: в нём не более %2 %3, "
                                   "а введено %4")
                        .arg(f.name)
                        .arg(f.size)
                        .arg(characters(f.size))
                        .arg(length));
        }
        return Value::text(text);
    }
    }
    return v;
}

// Whether a value of this kind can equal a cell of the field. The engine
// would convert between text and numbers on its own; a grid never does.
bool comparable(const FieldDef& f, const Value& v) {
    switch (v.kind()) {
    case Value::Kind::Null:
        return true;
    case Value::Kind::Integer:
    case Value::Kind::Float:
        return f.isNumeric();
    case Value::Kind::Text:
        return f.type == FieldType::String;
    case Value::Kind::Date:
        return f.type == FieldType::Date;
    }
    return false;
}

QString shownText(const FieldDef& f, const Value& cell) {
    return cell.kind() == Value::Kind::Text ? cell.asText() : display::text(f, cell);
}

DatabaseError rowGoneError() {
    return DatabaseError(QStringLiteral("Запись не найдена: её удалил другой пользователь"));
}

// The row as read again holds what the edit began with, yet the post found
// it changed: what is stored is not what the program read, which happens
// only with text not in UTF-8 written by another program.
DatabaseError unreadableRowError() {
    return DatabaseError(
        QStringLiteral("Запись не сохранена: другая программа записала в неё текст не в "
                       "кодировке UTF-8 (на экране на его месте знаки «�»), и записать его "
                       "обратно без искажений нельзя. Удалите запись и введите её заново"));
}

DatabaseError rowChangedError() {
    return DatabaseError(
        QStringLiteral("Запись изменена на другом рабочем месте, пока вы её правили: ваши "
                       "изменения не записаны. Отмените правку, чтобы увидеть новые значения"));
}

} // namespace

TableCursor::TableCursor(QString name, QObject* parent) : Dataset(std::move(name), parent) {}

TableCursor::~TableCursor() {
    close();
    setMaster(nullptr, QString(), QString());
    for (const auto& d : m_details)
        if (d)
            d->m_master = nullptr;
}

// ------------------------------------------------------------ configuration

void TableCursor::checkConfigurable() const {
    if (isActive())
        throw DatabaseError(
            QStringLiteral("%1: набор данных открыт: закройте его, чтобы изменить настройки")
                .arg(name()));
}

void TableCursor::setDatabase(std::shared_ptr<Database> database) {
    checkConfigurable();
    m_database = std::move(database);
}

void TableCursor::setDatabaseName(const QString& alias) {
    checkConfigurable();
    m_alias = alias;
}

void TableCursor::setTableName(const QString& fileName) {
    checkConfigurable();
    m_tableName = fileName;
}

void TableCursor::setIndexName(const QString& index) {
    checkConfigurable();
    m_indexName = index;
}

void TableCursor::setFieldNames(const QStringList& names) {
    checkConfigurable();
    m_fieldNames = names;
}

void TableCursor::setMaster(TableCursor* master, const QString& masterField,
                            const QString& detailField) {
    if (m_master)
        m_master->m_details.removeAll(QPointer<TableCursor>(this));
    m_master = master;
    m_masterField = masterField;
    m_detailField = detailField;
    if (master)
        master->m_details.push_back(QPointer<TableCursor>(this));
    if (isActive()) {
        m_detailFieldIndex = master ? fieldIndex(detailField) : -1;
        buildSql();
        // Force a new range: the link itself changed.
        m_sql.setRangeValue(Value::text(QStringLiteral("\x01")));
        masterChanged(true);
    }
}

void TableCursor::buildSql() {
    QStringList names;
    QVector<bool> writable;
    for (const auto& f : m_fields) {
        names << f.name;
        writable << !f.readOnly;
    }
    const TableInfo& info = m_db->table(m_storedTable);
    m_sql = CursorSql(m_db->flavor(), m_storedTable, info.rowIdSql, names, writable, m_order,
                      m_detailFieldIndex >= 0 ? m_fields[m_detailFieldIndex].name : QString());
    if (m_master && m_detailFieldIndex >= 0) {
        const TableInfo& master = m_db->table(m_master->tableName());
        const int linked = master.indexOf(m_masterField);
        if (linked < 0)
            throw DatabaseError(
                QStringLiteral("%1: Field '%2' not found").arg(m_master->name(), m_masterField));
        m_sql.setMaster(master.name, master.rowIdSql, master.fields[linked].name);
    }
    releaseHeldRead();
    m_statements.clear();
}

// ---------------------------------------------------------- open and close

void TableCursor::open() {
    if (isActive())
        return;
    try {
        m_db = m_database;
        if (!m_db) {
            if (m_alias.isEmpty())
                throw DatabaseError(QStringLiteral("%1: не задана база данных").arg(name()));
            m_db = Database::forAlias(m_alias);
        }
        const TableInfo& info = m_db->table(m_tableName);
        m_storedTable = info.name;
        m_fields.clear();
        if (m_fieldNames.isEmpty()) {
            m_fields = info.fields;
        } else {
            for (const auto& n : m_fieldNames) {
                const int i = info.indexOf(n);
                if (i < 0)
                    throw DatabaseError(QStringLiteral("%1: Field '%2' not found").arg(name(), n));
                m_fields.push_back(info.fields[i]);
            }
        }
        m_order.clear();
        if (!m_indexName.isEmpty()) {
            m_order = m_db->indexColumns(m_storedTable, m_indexName);
            if (m_order.isEmpty())
                throw DatabaseError(QStringLiteral("Индекс «%1» таблицы «%2» не найден")
                                        .arg(m_indexName, m_tableName));
        }
        m_detailFieldIndex = -1;
        if (m_master) {
            m_detailFieldIndex = fieldIndex(m_detailField);
            if (m_master->isActive())
                m_master->fieldIndex(m_masterField);
        }
        buildSql();
        m_sql.setRangeValue(masterValue());
        m_locks = m_db->rowLocks();
        if (ChangeFeed* feed = m_db->engine().changeFeed())
            m_feedLink = connect(feed, &ChangeFeed::changed, this, [this](const TableNews& news) {
                // A detail shows one card's rows; other cards' news passes.
                if (news.table != m_storedTable)
                    return;
                m_found.clear();
                if (!m_master || news.concerns(m_detailField, m_sql.rangeValue()))
                    tableChanged();
            });
        invalidate();
        m_current = readOne(m_sql.first(false));
        m_currentIndex = m_current ? std::optional<int>(0) : std::nullopt;
        m_rangeMasterRow = m_master ? m_master->rowId() : 0;
    } catch (...) {
        m_statements.clear();
        m_locks.reset();
        m_current.reset();
        m_db.reset();
        throw;
    }
    m_buffer.clear();
    m_modified = false;
    m_appending = false;
    m_bof = true;
    m_eof = !m_current;
    setState(State::Browse);
    emit rowsChanged();
    notifyDetails(true);
}

void TableCursor::close() {
    if (!isActive())
        return;
    disconnect(m_feedLink);
    m_stale = false;
    if (isEditing())
        discardTyped();
    m_lockedRow.reset();
    releaseHeldRead();
    m_found.clear();
    m_locks.reset(); // closing the descriptor drops every lock it held
    m_statements.clear();
    m_current.reset();
    m_buffer.clear();
    m_modified = false;
    m_claimed = false;
    m_appending = false;
    m_bof = m_eof = true;
    invalidate();
    m_db.reset();
    setState(State::Inactive);
    emit rowsChanged();
}

// ------------------------------------------------------------------ reading

void TableCursor::checkActive() const {
    if (!isActive())
        throw DatabaseError(QStringLiteral("%1: набор данных закрыт").arg(name()));
}

Statement& TableCursor::statement(std::uint32_t code) const {
    auto it = m_statements.find(code);
    if (it == m_statements.end())
        it = m_statements.emplace(code, std::make_unique<Statement>(*m_db, m_sql.sql(code))).first;
    return *it->second;
}

QVector<StoredRow> TableCursor::read(const CursorSql::Step& step, int limit) const {
    const bool keep = std::exchange(m_keepRead, false) && !m_heldRead;
    Statement& s = statement(step.code);
    ResetOnExit guard{s};
    int i = 1;
    const bool offset = CursorSql::takesOffset(step.code);
    const int plain = int(step.binds.size()) - (offset ? 1 : 0);
    for (int b = 0; b < plain; ++b)
        s.bind(i++, step.binds[b]);
    if (CursorSql::takesLimit(step.code))
        s.bind(i++, Value::integer(limit));
    if (offset)
        s.bind(i++, step.binds.back());
    QVector<StoredRow> rows;
    while (s.step()) {
        rows.push_back(rowAt(s));
        if (int(rows.size()) >= limit)
            break;
    }
    if (keep) {
        guard.armed = false;
        m_heldRead = &s;
    }
    return rows;
}

void TableCursor::releaseHeldRead() const {
    if (m_heldRead)
        std::exchange(m_heldRead, nullptr)->reset();
}

StoredRow TableCursor::rowAt(Statement& s) const {
    StoredRow r;
    const int keys = m_sql.orderColumnCount();
    r.key.rowId = s.columnInt64(0);
    r.key.columns.reserve(keys);
    for (int k = 0; k < keys; ++k)
        r.key.columns.push_back(s.rawColumn(1 + k));
    r.values.reserve(m_fields.size());
    for (int f = 0; f < m_fields.size(); ++f)
        r.values.push_back(s.column(m_sql.fieldColumn(f), m_fields[f].type));
    return r;
}

std::optional<StoredRow> TableCursor::readOne(const CursorSql::Step& step) const {
    auto rows = read(step, 1);
    if (rows.isEmpty())
        return std::nullopt;
    return std::move(rows.front());
}

QVector<StoredRow> TableCursor::seek(CursorSql::Seek how, const CursorKey& key, int limit) const {
    QVector<StoredRow> out;
    for (const auto& step : m_sql.seek(how, key)) {
        if (int(out.size()) >= limit)
            break;
        out += read(step, limit - int(out.size()));
    }
    return out;
}

std::optional<StoredRow> TableCursor::seekOne(CursorSql::Seek how, const CursorKey& key) const {
    auto rows = seek(how, key, 1);
    if (rows.isEmpty())
        return std::nullopt;
    return std::move(rows.front());
}

std::int64_t TableCursor::count(const CursorSql::Step& step) const {
    Statement& s = statement(step.code);
    ResetOnExit guard{s};
    for (int b = 0; b < step.binds.size(); ++b)
        s.bind(b + 1, step.binds[b]);
    return s.step() ? s.columnInt64(0) : 0;
}

// Writes return the row they wrote as a read gives it (see CursorSql); the
// statement runs to its end before it is handed back, so that it has
// committed.
std::optional<StoredRow> TableCursor::write(const CursorSql::Step& step) {
    Statement& s = statement(step.code);
    ResetOnExit guard{s};
    for (int b = 0; b < step.binds.size(); ++b)
        s.bind(b + 1, step.binds[b]);
    std::optional<StoredRow> written;
    while (s.step())
        if (!written)
            written = rowAt(s);
    m_db->noteWrite(m_storedTable);
    return written;
}

std::optional<StoredRow> TableCursor::reread(const StoredRow& row) const {
    if (auto same = readOne(m_sql.byRowId(row.key.rowId, true)))
        return same;
    if (auto after = seekOne(CursorSql::Seek::After, row.key))
        return after;
    return seekOne(CursorSql::Seek::Before, row.key);
}

void TableCursor::invalidate() {
    m_currentIndex.reset();
    m_window.clear();
}

void TableCursor::setCurrent(std::optional<StoredRow> row) {
    m_current = std::move(row);
    invalidate();
}

// ------------------------------------------------------------ master-detail

Value TableCursor::masterValue() const {
    if (!m_master || m_detailFieldIndex < 0 || !m_master->isActive())
        return Value::null();
    const int mf = m_master->fieldIndex(m_masterField);
    const FieldDef& link = m_fields[m_detailFieldIndex];
    const Value v = m_master->value(mf);
    // Text in a number field was stored so by another program ("12,5"): it
    // links no rows, rather than those of the number it might be read as.
    if (v.kind() == Value::Kind::Text && link.type != FieldType::String)
        return Value::null();
    return toFieldValue(link, v, false);
}

void TableCursor::detailsFinish() {
    for (const auto& d : m_details)
        if (d)
            d->finishPending();
}

void TableCursor::notifyDetails(bool readAgain) {
    for (const auto& d : m_details)
        if (d)
            d->masterChanged(readAgain);
}

// The same master row with the same key leaves the range as it is, and
// nothing is read, unless the master was read again (refresh) and so must
// its details be. A detail that cannot read shows nothing, and says so all
// the same.
void TableCursor::masterChanged(bool readAgain) {
    if (!isActive() || !m_master)
        return;
    finishPending();
    std::exception_ptr unread;
    try {
        followMaster(readAgain);
    } catch (...) {
        unread = std::current_exception();
    }
    emit rowsChanged();
    notifyDetails();
    if (unread)
        std::rethrow_exception(unread);
}

// Reads the rows of the master's current row, when they are another's (or
// when asked to read again); announces nothing. A read that fails leaves the
// range the master's and shows no rows of it (see hasReadRange).
void TableCursor::followMaster(bool readAgain) {
    const Value v = masterValue();
    const std::int64_t masterRow = m_master->rowId();
    const bool sameCard = v == m_sql.rangeValue();
    const bool sameRange = sameCard && masterRow == m_rangeMasterRow && !readAgain;
    m_rangeMasterRow = masterRow;
    m_sql.setRangeValue(v);
    if (!sameRange) {
        try {
            if (sameCard && m_current) {
                setCurrent(reread(*m_current));
            } else {
                readRange();
                m_bof = true;
            }
        } catch (...) {
            showNothing();
            throw;
        }
        m_rowsUnread = false;
    }
    // The same range is announced all the same: whoever shows the rows looks
    // again, and finds them where they were (or still none, when unread).
    m_eof = !m_current;
    m_bof = m_bof || !m_current;
}

void TableCursor::showNothing() {
    setCurrent(std::nullopt);
    m_rowsUnread = true;
    m_bof = m_eof = true;
}

bool TableCursor::readUnreadRange() {
    if (!m_rowsUnread)
        return false;
    readRange();
    m_rowsUnread = false;
    m_bof = true;
    m_eof = !m_current;
    emit rowsChanged();
    notifyDetails();
    return true;
}

TableCursor::Place TableCursor::place() const {
    return Place{m_current, m_currentIndex,     m_window,         m_bof,
                 m_eof,     m_sql.rangeValue(), m_rangeMasterRow, m_rowsUnread};
}

void TableCursor::restore(Place p) {
    m_current = std::move(p.current);
    m_currentIndex = p.currentIndex;
    m_window = std::move(p.window);
    m_bof = p.bof;
    m_eof = p.eof;
    m_sql.setRangeValue(p.range);
    m_rangeMasterRow = p.rangeMasterRow;
    m_rowsUnread = p.rowsUnread;
}

void TableCursor::detailsFollow(bool readAgain, Followed& followed) {
    for (const auto& d : m_details) {
        if (!d || !d->isActive() || d->isEditing())
            continue;
        followed.emplace_back(d.data(), d->place());
        d->followMaster(readAgain);
        d->detailsFollow(false, followed);
    }
}

void TableCursor::detailsFollowOrGoBack(Place left, bool readAgain) {
    Followed followed;
    try {
        detailsFollow(readAgain, followed);
    } catch (...) {
        for (auto it = followed.rbegin(); it != followed.rend(); ++it)
            it->first->restore(std::move(it->second));
        restore(std::move(left));
        releaseHeldRead();
        throw;
    }
}

std::exception_ptr TableCursor::detailsFollowOrShowNothing(bool otherCardsOnly) {
    std::exception_ptr first;
    for (const auto& d : m_details) {
        if (!d || !d->isActive() || d->isEditing() ||
            (otherCardsOnly && d->masterValue() == d->m_sql.rangeValue()))
            continue;
        try {
            d->followMaster(false);
        } catch (...) {
            if (!first)
                first = std::current_exception();
        }
        if (std::exception_ptr theirs = d->detailsFollowOrShowNothing(); theirs && !first)
            first = theirs;
    }
    return first;
}

// Announces a move and has the details follow it. They read their rows
// first, while the statement that read this row still holds its read (on a
// file, its read transaction): a card and its rows come from one state of the
// database, for one lock. Only then does anyone hear of the move; when they
// cannot, nobody does, and the cursor is back on the row it left.
void TableCursor::announceMove(std::int64_t before, Place left) {
    const bool moved = rowId() != before;
    if (moved)
        detailsFollowOrGoBack(std::move(left), false);
    releaseHeldRead();
    emit rowsChanged();
    if (moved)
        notifyDetails();
}

// The first rows of a new range in one read; a range that fits is known
// whole. A NULL key holds no rows, so nothing is asked.
void TableCursor::readRange() {
    QVector<StoredRow> rows;
    if (!(m_sql.hasRange() && m_sql.rangeValue().isNull()))
        rows = read(m_sql.first(false), kWholeRange + 1);
    const bool whole = rows.size() <= kWholeRange;
    if (!whole)
        rows.resize(kWholeRange);
    setCurrent(rows.isEmpty() ? std::nullopt : std::optional<StoredRow>(rows.front()));
    if (whole)
        m_window.setCount(int(rows.size()));
    if (!rows.isEmpty()) {
        m_currentIndex = 0;
        m_window.hold(0, std::move(rows));
    }
}

// The row as written (the engine's values, the new Nomer) becomes current; a
// row that left the range leaves the cursor on its neighbour. It takes its
// place among the rows the grid holds when they tell where it stands (they
// follow their row ids), so the grid needs no read; otherwise they are read
// again when next asked for.
void TableCursor::placeWritten(StoredRow row, bool inserted) {
    if (m_sql.hasRange() && m_detailFieldIndex >= 0 &&
        !row.values[m_detailFieldIndex].sameAs(m_sql.rangeValue())) {
        setCurrent(reread(row));
        return;
    }
    const std::optional<int> index =
        m_sql.ordersByRowIdInRange() ? m_window.place(row, inserted) : std::nullopt;
    if (!index) {
        setCurrent(std::move(row));
        return;
    }
    m_current = std::move(row);
    m_currentIndex = *index;
}

// ---------------------------------------------------------------- fields

int TableCursor::findField(const QString& fieldName) const {
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

Value TableCursor::value(int field) const {
    if (field < 0 || field >= m_fields.size())
        return Value::null();
    if (isEditing())
        return m_buffer[field];
    return m_current ? m_current->values[field] : Value::null();
}

void TableCursor::setValue(int field, const Value& v) {
    checkActive();
    if (field < 0 || field >= m_fields.size())
        throw DatabaseError(
            QStringLiteral("%1: Field '%2' not found").arg(name(), QString::number(field)));
    const FieldDef& f = m_fields[field];
    if (!isEditing())
        throw DatabaseError(QStringLiteral("%1: запись не открыта для изменения").arg(name()));
    if (f.readOnly)
        throw DatabaseError(
            QStringLiteral("Поле «%1» только для чтения: его значение назначает база данных")
                .arg(f.name));
    const Value converted = toFieldValue(f, v, true);
    claimRow();
    // The link written makes the details another card's rows: they finish
    // their own rows first, so that none stays pending for the value before,
    // and follow before anyone hears of the write (one that cannot read shows
    // nothing; the failure is raised once everyone has heard).
    QVector<TableCursor*> linked;
    for (const auto& d : m_details)
        if (d && d->m_masterField.compare(f.name, Qt::CaseInsensitive) == 0) {
            d->finishPending();
            linked << d.data();
        }
    m_buffer[field] = converted;
    m_modified = true;
    std::exception_ptr unread;
    for (TableCursor* d : linked) {
        try {
            d->masterChanged(false);
        } catch (...) {
            if (!unread)
                unread = std::current_exception();
        }
    }
    emit fieldChanged(field);
    if (unread)
        std::rethrow_exception(unread);
}

bool TableCursor::isEmpty() const {
    return !m_current && state() != State::Insert;
}

std::int64_t TableCursor::rowId() const {
    if (state() == State::Insert || !m_current)
        return 0;
    return m_current->key.rowId;
}

// ------------------------------------------------------------------ moves

// Every move: the pending row is finished, then the seek reads where the
// cursor goes, its read held until the move is announced (see announceMove).
template <class Seek> bool TableCursor::move(Seek seek) {
    checkActive();
    readUnreadRange();
    finishPending();
    const std::int64_t before = rowId();
    m_keepRead = true;
    return land(before, seek());
}

bool TableCursor::land(std::int64_t before, Landing to) {
    if (to.kind == Landing::Kind::Missing) {
        releaseHeldRead();
        return false;
    }
    Place left = place();
    if (to.kind == Landing::Kind::Row) {
        setCurrent(std::move(to.row));
        m_currentIndex = to.index;
    }
    m_bof = to.bof;
    m_eof = to.eof;
    announceMove(before, std::move(left));
    return true;
}

TableCursor::Landing TableCursor::Landing::on(std::optional<StoredRow> found) {
    if (!found)
        return Landing{};
    return Landing{Kind::Row, std::move(found), false, false, std::nullopt};
}

TableCursor::Landing TableCursor::seekFirst() const {
    std::optional<StoredRow> row = readOne(m_sql.first(false));
    const bool none = !row;
    return Landing{Landing::Kind::Row, std::move(row), true, none,
                   none ? std::nullopt : std::optional<int>(0)};
}

TableCursor::Landing TableCursor::seekLast() const {
    std::optional<StoredRow> row = readOne(m_sql.first(true));
    const bool none = !row;
    return Landing{Landing::Kind::Row, std::move(row), none, true, std::nullopt};
}

TableCursor::Landing TableCursor::seekStep(CursorSql::Seek direction) const {
    if (!m_current)
        return seekFirst();
    if (auto row = seekOne(direction, m_current->key))
        return Landing::on(std::move(row));
    const bool forward = direction == CursorSql::Seek::After;
    return Landing{Landing::Kind::End, std::nullopt, m_bof || !forward, m_eof || forward,
                   std::nullopt};
}

TableCursor::Landing TableCursor::seekMatch(int field, const Value& value) const {
    return Landing::on(readOne(m_sql.locate(field, value)));
}

TableCursor::Landing TableCursor::seekRow(std::int64_t id) const {
    return Landing::on(readOne(m_sql.byRowId(id, true)));
}

void TableCursor::first() {
    move([this] { return seekFirst(); });
}

void TableCursor::last() {
    move([this] { return seekLast(); });
}

void TableCursor::next() {
    move([this] { return seekStep(CursorSql::Seek::After); });
}

void TableCursor::prior() {
    move([this] { return seekStep(CursorSql::Seek::Before); });
}

// Not a move: the row is read again even where it stays, nothing is held, and
// the details read theirs again, whether or not the row changed, before
// anyone hears of it; when they cannot, the cursor goes back as a move does.
void TableCursor::refresh() {
    checkActive();
    finishPending();
    if (readUnreadRange())
        return;
    Place left = place();
    setCurrent(m_current ? reread(*m_current) : readOne(m_sql.first(false)));
    m_bof = m_eof = !m_current;
    detailsFollowOrGoBack(std::move(left), true);
    emit rowsChanged();
    notifyDetails();
}

// The field and value are checked before anything pending is finished.
bool TableCursor::locate(const QString& fieldName, const Value& value) {
    checkActive();
    const int f = fieldIndex(fieldName);
    const Value wanted = toFieldValue(m_fields[f], value, false);
    return move([&] { return seekMatch(f, wanted); });
}

bool TableCursor::locateRow(std::int64_t id) {
    return move([this, id] { return seekRow(id); });
}

// ------------------------------------------------------------ pending rows

void TableCursor::finishPending() {
    if (!isActive())
        return;
    writeTyped();
    detailsFinish();
    if (!isEditing())
        return;
    if (m_modified)
        postPending();
    else
        giveUpPending(false);
}

// A cancel by the user shows the row it returns to as stored now. An
// untouched row given up on the way to something else (a move, a new row,
// the master's edit) is not read again: what comes next reads what it needs.
void TableCursor::giveUpPending(bool readAgain) {
    detailsFinish();
    if (!isEditing())
        return;
    // Read first: a read that fails gives nothing up. With no row to go back
    // to, the range is as it was read, with nothing to read again.
    const bool back = readAgain && m_current;
    std::optional<StoredRow> row = back ? reread(*m_current) : std::nullopt;
    unlockRow();
    discardTyped();
    if (back)
        setCurrent(std::move(row));
    leavePending();
}

void TableCursor::writeTyped() {
    if (m_writingTyped || !isEditing())
        return;
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_writingTyped};
    m_writingTyped = true;
    updateRecord();
}

void TableCursor::lockRow(std::int64_t rowId) {
    m_locks->lock(m_storedTable, rowId);
    m_lockedRow = rowId;
}

void TableCursor::unlockRow() {
    if (m_lockedRow)
        m_locks->unlock(m_storedTable, *m_lockedRow);
    m_lockedRow.reset();
}

// The row is finished for good: the details follow it before anyone hears,
// and one that cannot read shows nothing (the failure is raised last).
void TableCursor::leavePending() {
    m_buffer.clear();
    m_modified = false;
    m_claimed = false;
    m_appending = false;
    m_bof = m_eof = !m_current;
    const State was = state();
    enterState(State::Browse);
    const std::exception_ptr unread = detailsFollowOrShowNothing();
    announceState(was);
    emit rowsChanged();
    notifyDetails();
    // What another desk wrote meanwhile shows now that the row is finished.
    for (TableCursor* c = this; c; c = c->m_master)
        if (c->m_stale)
            QMetaObject::invokeMethod(c, &TableCursor::catchUp, Qt::QueuedConnection);
    if (unread)
        std::rethrow_exception(unread);
}

bool TableCursor::busy() const {
    if (isEditing() && (m_modified || m_claimed))
        return true;
    return std::any_of(m_details.begin(), m_details.end(),
                       [](const QPointer<TableCursor>& d) { return d && d->busy(); });
}

void TableCursor::tableChanged() {
    m_stale = true;
    catchUp();
}

// Reads the rows again where the cursor stands, as refresh() does but
// without finishing anything: nothing is pending, or it waits.
// It runs from the event loop, where nothing may throw: a read that fails
// (the server gone a moment), its own or that of a view or detail following
// it, leaves what was shown, and the next action of the user meets the
// failure and says so.
void TableCursor::catchUp() {
    if (!m_stale || !isActive() || busy())
        return;
    try {
        readWhatIsStoredNow();
    } catch (const DatabaseError&) {
    }
}

// Details read again only when the master row they belong to is another:
// their own table's changes reach them by themselves, and an untouched new
// row of theirs stays while the card does. They read before anyone hears of
// the row; one that cannot shows nothing, and the next action on it says why.
void TableCursor::readWhatIsStoredNow() {
    if (m_rowsUnread) {
        readUnreadRange();
        m_stale = false;
        return;
    }
    std::optional<StoredRow> row = m_current ? reread(*m_current) : readOne(m_sql.first(false));
    if (state() == State::Edit) {
        // Untouched: it shows what is stored now, or ends with its row.
        if (row && row->key.rowId == m_current->key.rowId) {
            m_buffer = row->values;
        } else {
            m_stale = false;
            setCurrent(std::move(row));
            leavePending();
            return;
        }
    }
    setCurrent(std::move(row));
    if (state() == State::Browse)
        m_bof = m_eof = !m_current;
    m_stale = false;
    QVector<QPointer<TableCursor>> otherCard;
    for (const auto& d : m_details)
        if (d && !(d->masterValue() == d->m_sql.rangeValue()))
            otherCard << d;
    detailsFollowOrShowNothing(true);
    emit rowsChanged();
    for (const auto& d : otherCard)
        if (d)
            d->masterChanged(false);
}

void TableCursor::edit() {
    openEdit(false);
}

// A claimed row is locked first and read under the lock, so one read serves
// both. An edit not yet claimed starts from the row as last read: it writes
// nothing and takes nothing, and claiming it reads the row again.
void TableCursor::openEdit(bool claim) {
    checkActive();
    if (isEditing())
        return;
    readUnreadRange();
    if (!m_current) {
        insert();
        m_claimed = claim;
        return;
    }
    detailsFinish();
    if (claim) {
        const std::int64_t id = m_current->key.rowId;
        lockRow(id);
        std::optional<StoredRow> row = readLocked(id);
        if (!row) {
            unlockRow();
            setCurrent(reread(*m_current));
            // The error says why the edit did not open; a detail that could
            // not follow shows nothing and says so when it is next used.
            detailsFollowOrShowNothing();
            emit rowsChanged();
            notifyDetails();
            throw rowGoneError();
        }
        m_current = std::move(row);
    }
    m_buffer = m_current->values;
    m_modified = false;
    m_claimed = claim;
    setState(State::Edit);
    emit rowsChanged();
    notifyDetails();
}

// The row as stored now, read once its lock is held; a failed read lets the
// lock go.
std::optional<StoredRow> TableCursor::readLocked(std::int64_t id) {
    try {
        return readOne(m_sql.byRowId(id, false));
    } catch (...) {
        unlockRow();
        throw;
    }
}

// An edit opened earlier is locked now, then its row is read again under the
// lock: what another desk posted between edit() and now is what the user goes
// on to change.
void TableCursor::claimRow() {
    checkActive();
    if (!isEditing()) {
        openEdit(true);
        return;
    }
    if (m_claimed)
        return;
    if (state() == State::Edit && !m_lockedRow) {
        const std::int64_t id = m_current->key.rowId;
        try {
            lockRow(id);
        } catch (const RowLockedError&) {
            if (!m_modified)
                cancel();
            throw;
        }
        std::optional<StoredRow> row = readLocked(id);
        if (!row) {
            unlockRow();
            if (!m_modified)
                cancel();
            throw rowGoneError();
        }
        if (!m_modified && row->values != m_current->values) {
            m_current = std::move(row);
            m_buffer = m_current->values;
            emit rowsChanged();
        }
    }
    m_claimed = true;
}

void TableCursor::insert() {
    checkActive();
    readUnreadRange();
    finishPending();
    m_appending = false;
    openNewRow();
}

void TableCursor::append() {
    checkActive();
    readUnreadRange();
    finishPending();
    setCurrent(readOne(m_sql.first(true)));
    m_appending = true;
    openNewRow();
}

void TableCursor::checkLinked(const Value& linkValue) const {
    if (m_detailFieldIndex < 0 || !linkValue.isNull())
        return;
    throw DatabaseError(m_noMasterValueMessage.isEmpty()
                            ? QStringLiteral("%1: запись не сохранена: у главной записи не "
                                             "заполнено поле «%2»")
                                  .arg(name(), m_masterField)
                            : m_noMasterValueMessage);
}

void TableCursor::openNewRow() {
    Row row(m_fields.size());
    if (m_detailFieldIndex >= 0) {
        row[m_detailFieldIndex] = masterValue();
        checkLinked(row[m_detailFieldIndex]);
    }
    m_buffer = std::move(row);
    m_modified = false;
    m_claimed = false;
    m_bof = m_eof = false;
    setState(State::Insert);
    emit rowsChanged();
    notifyDetails();
    emit afterInsert();
}

void TableCursor::post() {
    checkActive();
    if (!isEditing())
        return;
    writeTyped();
    if (state() == State::Insert && !m_modified) {
        cancel();
        return;
    }
    postPending();
}

void TableCursor::postPending() {
    if (!isEditing())
        return;
    detailsFinish();
    if (!isEditing())
        return;
    if (m_detailFieldIndex >= 0)
        checkLinked(m_buffer[m_detailFieldIndex]);
    const bool inserting = state() == State::Insert;
    std::optional<StoredRow> written;
    if (inserting) {
        // A master row this program is not changing may be changed at another
        // desk meanwhile: the row is written only while it still carries the key.
        const bool masterElsewhere = m_master && m_master->isActive() &&
                                     m_master->state() == State::Browse && m_master->rowId() != 0;
        written = masterElsewhere ? write(m_sql.insertDetailRow(m_buffer, m_master->rowId(),
                                                                m_buffer[m_detailFieldIndex]))
                                  : write(m_sql.insertRow(m_buffer));
        if (!written)
            throw DatabaseError(m_masterChangedMessage.isEmpty()
                                    ? QStringLiteral("%1: запись не сохранена: главную запись "
                                                     "изменили или удалили на другом рабочем месте")
                                          .arg(name())
                                    : m_masterChangedMessage);
    } else {
        const std::int64_t id = m_current->key.rowId;
        written = write(m_sql.updateRow(m_buffer, id, m_current->values));
        if (!written) {
            const std::optional<StoredRow> now = readOne(m_sql.byRowId(id, false));
            if (!now)
                throw rowGoneError();
            if (now->values == m_current->values)
                throw unreadableRowError();
            throw rowChangedError();
        }
    }
    unlockRow();
    placeWritten(std::move(*written), inserting);
    leavePending();
}

void TableCursor::cancel() {
    checkActive();
    if (!isEditing())
        return;
    giveUpPending(true);
}

void TableCursor::remove() {
    checkActive();
    // No row shown is deleted: the rows are read, and the user sees them.
    if (readUnreadRange())
        return;
    if (state() == State::Insert) {
        cancel();
        return;
    }
    if (!m_current)
        throw DatabaseError(QStringLiteral("%1: нет записи для удаления").arg(name()));
    detailsFinish();
    const std::int64_t id = m_current->key.rowId;
    const bool heldBefore = m_lockedRow.has_value();
    if (!heldBefore)
        lockRow(id);
    try {
        write(m_sql.deleteRow(id));
    } catch (...) {
        if (!heldBefore)
            unlockRow();
        throw;
    }
    unlockRow();
    if (state() == State::Edit)
        discardTyped();
    const CursorKey key = m_current->key;
    auto row = seekOne(CursorSql::Seek::After, key);
    if (!row)
        row = seekOne(CursorSql::Seek::Before, key);
    setCurrent(std::move(row));
    leavePending();
}

// ------------------------------------------------------------ grid window

int TableCursor::storedCount() const {
    if (m_rowsUnread)
        return 0;
    if (!m_window.count())
        m_window.setCount(int(count(m_sql.countAll())));
    return *m_window.count();
}

int TableCursor::indexOf(const CursorKey& key) const {
    std::int64_t n = 0;
    for (const auto& step : m_sql.countBefore(key))
        n += count(step);
    return int(n);
}

int TableCursor::storedIndex() const {
    if (!m_current)
        return 0;
    if (!m_currentIndex)
        m_currentIndex = indexOf(m_current->key);
    return *m_currentIndex;
}

int TableCursor::rowCount() const {
    if (!isActive())
        return 0;
    return storedCount() + (state() == State::Insert ? 1 : 0);
}

int TableCursor::currentRow() const {
    if (!isActive())
        return -1;
    if (state() == State::Insert && m_appending)
        return storedCount();
    if (!m_current)
        return state() == State::Insert ? 0 : -1;
    return storedIndex();
}

void TableCursor::ensureWindow(int from, int to) const {
    if (m_window.holds(from, to))
        return;
    m_window.dropRows();
    if (!m_current)
        return;
    const int a = std::max(0, from - kWindowMargin);
    const int b = to + kWindowMargin;
    const int ci = storedIndex();
    const std::optional<int> total = m_window.count();
    if (a >= ci - kWindowNear && b <= ci + kWindowNear) {
        QVector<StoredRow> rows;
        if (a < ci)
            rows = seek(CursorSql::Seek::Before, m_current->key, ci - a);
        QVector<StoredRow> after;
        if (b > ci)
            after = seek(CursorSql::Seek::AtOrAfter, m_current->key, b - ci);
        std::reverse(rows.begin(), rows.end());
        const int start = ci - int(rows.size());
        rows += after;
        m_window.hold(start, std::move(rows));
    } else if (total && *total - b < a) {
        const int offset = std::max(0, *total - b);
        QVector<StoredRow> rows = read(m_sql.withOffset(true, offset), b - a);
        std::reverse(rows.begin(), rows.end());
        const int start = *total - offset - int(rows.size());
        m_window.hold(start, std::move(rows));
    } else {
        m_window.hold(a, read(m_sql.withOffset(false, a), b - a));
    }
}

QVector<Dataset::Row> TableCursor::rows(int from, int count) const {
    QVector<Row> out;
    if (!isActive() || count <= 0)
        return out;
    const int total = rowCount();
    from = std::max(0, from);
    const int end = std::min(total, from + count);
    if (from >= end)
        return out;
    const int pending = state() == State::Insert ? currentRow() : -1;
    const int edited = state() == State::Edit ? storedIndex() : -1;
    auto stored = [pending](int display) {
        return pending >= 0 && display > pending ? display - 1 : display;
    };
    const int a = stored(from);
    const int b = stored(end - 1) + 1;
    if (a < b)
        ensureWindow(a, b);
    for (int i = from; i < end; ++i) {
        if (i == pending) {
            out.push_back(m_buffer);
            continue;
        }
        const int s = stored(i);
        if (s == edited) {
            out.push_back(m_buffer);
            continue;
        }
        const StoredRow* row = m_window.at(s);
        if (!row)
            break;
        out.push_back(row->values);
    }
    return out;
}

// Not a move of the kind above: the grid's rows stay where the row is still
// where the grid showed it, and the details read theirs with nothing held;
// still none hears of it before they have (or the cursor is back).
void TableCursor::moveToRow(int index) {
    checkActive();
    if (index < 0 || index >= rowCount() || index == currentRow())
        return;
    const int pending = state() == State::Insert ? currentRow() : -1;
    const int s = pending >= 0 && index > pending ? index - 1 : index;
    ensureWindow(s, s + 1);
    const StoredRow* held = m_window.at(s);
    if (!held)
        return;
    const StoredRow target = *held;
    const bool browsing = state() == State::Browse;
    finishPending();
    const std::int64_t before = rowId();
    Place left = place();
    std::optional<StoredRow> row = reread(target);
    // A row still where the grid showed it keeps the grid's rows: only its own
    // are new, and nothing else needs reading.
    if (browsing && row && row->key.rowId == target.key.rowId &&
        row->key.columns == target.key.columns && m_window.replace(s, *row)) {
        m_current = std::move(row);
        m_currentIndex = s;
    } else {
        setCurrent(std::move(row));
    }
    m_bof = m_eof = !m_current;
    const bool moved = rowId() != before;
    if (moved)
        detailsFollowOrGoBack(std::move(left), false);
    emit rowsChanged();
    if (moved)
        notifyDetails();
}

// ------------------------------------------------------------------ search

Value TableCursor::pendingRowId() const {
    if (state() == State::Edit && m_current)
        return Value::integer(m_current->key.rowId);
    return Value::null();
}

int TableCursor::firstShown(const CursorSql::Step& step, bool pendingMatches) const {
    int found = -1;
    if (const auto row = m_rowsUnread ? std::nullopt : readOne(step)) {
        const int stored = indexOf(row->key);
        const int pending = state() == State::Insert ? currentRow() : -1;
        found = pending >= 0 && stored >= pending ? stored + 1 : stored;
    }
    if (pendingMatches) {
        const int at = currentRow();
        if (found < 0 || at < found)
            found = at;
    }
    return found;
}

int TableCursor::findRow(int field, const Value& v) const {
    if (!isActive() || field < 0 || field >= fieldCount() || !comparable(m_fields[field], v))
        return -1;
    const bool pendingMatches = isEditing() && m_buffer[field].sameAs(v);
    // Dates are stored as ISO text, as Statement binds them.
    return firstShown(m_sql.find(field, v, pendingRowId()), pendingMatches);
}

// A pending row is matched by the values the grid shows for it, which the
// general search does; otherwise the engine finds the stored row at once.
bool TableCursor::searchesStoredRows(int field, const Value& v) const {
    return isActive() && !isEditing() && !m_rowsUnread && field >= 0 && field < fieldCount() &&
           comparable(m_fields[field], v);
}

// A name looked up again while the table is as it was (the drop-downs
// following the grid from card to card) is answered from the first look-up,
// found or not: the table's mark has not moved, and no news of it came.
std::optional<StoredRow> TableCursor::foundRow(int field, const Value& v) {
    const CursorSql::Step find = m_sql.find(field, v, Value::null());
    std::optional<Database::TableMark> mark = m_db->tableMark(m_storedTable);
    if (!mark || m_sql.hasRange() || v.kind() != Value::Kind::Text)
        return readOne(find);
    if (!(*mark == m_foundMark))
        forgetFound(*mark);
    const auto key = std::make_pair(field, v.asText());
    if (const auto known = m_found.find(key); known != m_found.end())
        return known->second;
    std::optional<StoredRow> row = readOne(find);
    // The read may be the first to see another program's commit.
    mark = m_db->tableMark(m_storedTable);
    if (!mark || !(*mark == m_foundMark) || m_found.size() >= kFoundRows)
        forgetFound(mark.value_or(Database::TableMark{}));
    m_found.emplace(key, row);
    return row;
}

void TableCursor::forgetFound(const Database::TableMark& mark) {
    m_found.clear();
    m_foundMark = mark;
}

bool TableCursor::moveToMatch(int field, const Value& v) {
    readUnreadRange();
    if (!searchesStoredRows(field, v))
        return Dataset::moveToMatch(field, v);
    std::optional<StoredRow> row = foundRow(field, v);
    if (!row)
        return false;
    if (m_current && row->key.rowId == m_current->key.rowId)
        return true;
    // Only the landing of a move: nothing of this cursor is pending, its
    // details finish theirs first, and the row may be one found before, with
    // no read to hold.
    detailsFinish();
    return land(rowId(), Landing::on(std::move(row)));
}

std::optional<Dataset::Row> TableCursor::findMatch(int field, const Value& v) const {
    if (!searchesStoredRows(field, v))
        return Dataset::findMatch(field, v);
    std::optional<StoredRow> row = readOne(m_sql.find(field, v, Value::null()));
    if (!row)
        return std::nullopt;
    return std::move(row->values);
}

int TableCursor::findPrefix(int field, const QString& prefix) const {
    if (!isActive() || field < 0 || field >= fieldCount())
        return -1;
    if (!m_sql.searchesPrefixes(m_fields[field].type))
        return Dataset::findPrefix(field, prefix);
    const FieldDef& f = m_fields[field];
    const bool pendingMatches =
        isEditing() && shownText(f, m_buffer[field]).startsWith(prefix, Qt::CaseInsensitive);
    return firstShown(m_sql.findPrefix(field, prefix, f.type, f.currency, pendingRowId()),
                      pendingMatches);
}

} // namespace data
