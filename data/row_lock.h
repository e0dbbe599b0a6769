#pragma once

#include "errors.h"

#include <QString>

namespace data {

// Raised when a row is being changed elsewhere: by another cursor of this
// program or by another program on the same database. Where the engine can
// tell who holds the row, the message names them.
class RowLockedError : public DatabaseError {
public:
    RowLockedError();
    explicit RowLockedError(const QString& holder);
    const char* className() const override { return "RowLockedError"; }
};

} // namespace data
