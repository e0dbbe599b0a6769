#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "clinic_queries.h"

namespace data {
class TableCursor;
} // namespace data

// What the windows share in setting up their data components.
namespace clinic {

// The alias every window reaches the database through.
QString alias();

// A cursor on a table of the alias, with its declared fields, opened now.
data::TableCursor* openCursor(QObject* owner, const QString& name, const QString& table,
                              const QStringList& fields);

// A query of the alias with one of the stored query texts, closed.
data::Query* storedQuery(QObject* owner, const QString& name,
                         const data::clinic::queries::StoredQuery& stored);

// Every cursor that may hold a pending row registers here; on exit a
// changed row is posted and an untouched one dropped. Throws when a post is
// refused (the rows already handled stay handled).
void registerPendingRows(data::TableCursor* cursor);
void finishPendingRows();

} // namespace clinic
