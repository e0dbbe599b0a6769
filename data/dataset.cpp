/*
 * Base behaviour shared by every dataset: state changes with their signal, read-only defaults for
 * editing, the list of record writers, and searches that read the grid window. Every editing
 * default throws the read-only error, except cancel, which does nothing, and append, which opens
 * the row through insert(). findRow and findPrefix read rows through rows(), 256 at a time, so
 * they work for any subclass; moveToMatch and findMatch build on findRow. DataSource passes its
 * dataset's three signals on to its controls and replaces those connections whenever the dataset
 * changes.
 */
#include "dataset.h"

#include "display_text.h"
#include "errors.h"

#include <algorithm>

namespace data {

Dataset::Dataset(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {
    setObjectName(m_name);
}

Dataset::~Dataset() = default;

int Dataset::fieldIndex(const QString& fieldName) const {
    const int i = findField(fieldName);
    if (i < 0)
        throw DatabaseError(QStringLiteral("%1: Field '%2' not found").arg(m_name, fieldName));
    return i;
}

// The signal is emitted only when the state actually changes.
void Dataset::setState(State s) {
    if (m_state == s)
        return;
    m_state = s;
    emit stateChanged(s);
}

// Pairs with enterState: the caller keeps the old state, enters the new one silently, finishes its
// work, then calls this to announce the state once if it differs.
void Dataset::announceState(State was) {
    if (m_state != was)
        emit stateChanged(m_state);
}

void Dataset::readOnlyError() const {
    throw DatabaseError(QStringLiteral("%1: набор данных только для чтения").arg(m_name));
}

void Dataset::edit() {
    readOnlyError();
}
void Dataset::insert() {
    readOnlyError();
}
void Dataset::post() {
    readOnlyError();
}
void Dataset::cancel() {}
void Dataset::remove() {
    readOnlyError();
}
void Dataset::append() {
    insert();
}

// A writer removed during the walk fails the membership check and is skipped. One added during it
// is not asked this time.
void Dataset::updateRecord() {
    // A writer may unregister itself while writing; walk a copy.
    const auto writers = m_writers;
    for (RecordWriter* w : writers)
        if (std::find(m_writers.begin(), m_writers.end(), w) != m_writers.end())
            w->writeRecord();
}

void Dataset::discardTyped() {
    const auto writers = m_writers;
    for (RecordWriter* w : writers)
        if (std::find(m_writers.begin(), m_writers.end(), w) != m_writers.end())
            w->discardRecord();
}

// Null writers and duplicates are ignored, so each writer is asked only once.
void Dataset::addRecordWriter(RecordWriter* writer) {
    if (writer && std::find(m_writers.begin(), m_writers.end(), writer) == m_writers.end())
        m_writers.push_back(writer);
}

void Dataset::removeRecordWriter(RecordWriter* writer) {
    m_writers.erase(std::remove(m_writers.begin(), m_writers.end(), writer), m_writers.end());
}

namespace {
constexpr int kSearchPage = 256;
} // namespace

// The walk stops at rowCount or at the first short page. Rows with fewer cells than field are
// skipped, and cells compare through sameAs.
int Dataset::findRow(int field, const Value& v) const {
    if (!isActive() || field < 0 || field >= fieldCount())
        return -1;
    const int total = rowCount();
    for (int from = 0; from < total; from += kSearchPage) {
        const QVector<Row> page = rows(from, kSearchPage);
        for (int i = 0; i < page.size(); ++i)
            if (field < page[i].size() && page[i][field].sameAs(v))
                return from + i;
        if (page.size() < kSearchPage)
            break;
    }
    return -1;
}

bool Dataset::moveToMatch(int field, const Value& v) {
    const int row = findRow(field, v);
    if (row < 0)
        return false;
    if (currentRow() != row)
        moveToRow(row);
    return true;
}

std::optional<Dataset::Row> Dataset::findMatch(int field, const Value& v) const {
    const int row = findRow(field, v);
    if (row < 0)
        return std::nullopt;
    // The row is read again at the index found, so a window that changed in between can yield
    // none.
    const QVector<Row> found = rows(row, 1);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

// Text cells compare as stored, and others as display::text shows them. Example: integer 1200 in a
// non-currency field shows "1200", so the prefix "12" finds it.
int Dataset::findPrefix(int field, const QString& prefix) const {
    if (!isActive() || field < 0 || field >= fieldCount())
        return -1;
    const FieldDef& def = this->field(field);
    const int total = rowCount();
    for (int from = 0; from < total; from += kSearchPage) {
        const QVector<Row> page = rows(from, kSearchPage);
        for (int i = 0; i < page.size(); ++i) {
            if (field >= page[i].size())
                continue;
            const Value& cell = page[i][field];
            const QString text =
                cell.kind() == Value::Kind::Text ? cell.asText() : display::text(def, cell);
            if (text.startsWith(prefix, Qt::CaseInsensitive))
                return from + i;
        }
        if (page.size() < kSearchPage)
            break;
    }
    return -1;
}

DataSource::DataSource(QString name, Dataset* dataset, QObject* parent)
    : QObject(parent), m_name(std::move(name)) {
    setObjectName(m_name);
    setDataset(dataset);
}

// The old connections are cut first, so signals from a previous dataset stop. A null dataset
// leaves the source unbound.
void DataSource::setDataset(Dataset* dataset) {
    for (const auto& c : m_links)
        disconnect(c);
    m_links.clear();
    m_dataset = dataset;
    if (!dataset)
        return;
    m_links << connect(dataset, &Dataset::stateChanged, this, &DataSource::stateChanged)
            << connect(dataset, &Dataset::fieldChanged, this, &DataSource::fieldChanged)
            << connect(dataset, &Dataset::rowsChanged, this, &DataSource::rowsChanged);
}

} // namespace data
