/*
 * Sets up the data components the windows share. Cursors and queries all go through the registry's
 * default alias. Cursors that may hold a pending row are kept in one process-wide list, and
 * finishPendingRows settles each one that is still active.
 */
#include "clinic_components.h"

#include "alias_registry.h"
#include "query.h"
#include "table_cursor.h"

#include <QPointer>
#include <QVector>

namespace clinic {

namespace {
// The list is a function-local static, so it exists on first use. A QPointer entry turns null once
// its cursor is destroyed, and the loop below skips it.
QVector<QPointer<data::TableCursor>>& pendingRowOwners() {
    static QVector<QPointer<data::TableCursor>> cursors;
    return cursors;
}
} // namespace

QString alias() {
    return data::AliasRegistry::defaultAlias();
}

data::TableCursor* openCursor(QObject* owner, const QString& name, const QString& table,
                              const QStringList& fields) {
    auto* cursor = new data::TableCursor(name, owner);
    cursor->setDatabaseName(alias());
    cursor->setTableName(table);
    cursor->setFieldNames(fields);
    cursor->open();
    return cursor;
}

data::Query* storedQuery(QObject* owner, const QString& name,
                         const data::clinic::queries::StoredQuery& stored) {
    auto* query = new data::Query(name, owner);
    query->setAlias(alias());
    data::clinic::queries::applyTo(*query, stored);
    return query;
}

void registerPendingRows(data::TableCursor* cursor) {
    pendingRowOwners().append(cursor);
}

// Cursors are visited in the order they registered. If finishPending throws, the loop stops there
// and later cursors are left as they were.
void finishPendingRows() {
    for (const auto& cursor : pendingRowOwners())
        if (cursor && cursor->isActive())
            cursor->finishPending();
}

} // namespace clinic
