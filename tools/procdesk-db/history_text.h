#pragma once

#include "data/change_history.h"

#include <QTextStream>

namespace data {
struct TableInfo;
}

namespace dbtool {

// A record of the history as a person reads it, in Russian: when (local
// time), who, what happened to which row, and the fields: all of them for a
// row added or deleted, the changed ones as "was → is" for a row changed.
// Values are shown as the desktop writes them; table, when known, types them.
void writeChange(const data::clinic::Change& change, const data::TableInfo* table,
                 QTextStream& out);

} // namespace dbtool
