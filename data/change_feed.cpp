/*
 * Decides whether news of another program's writes touches a view that shows the rows whose field
 * equals a given value.
 */
#include "change_feed.h"

namespace data {

bool TableNews::concerns(const QString& field, const Value& value) const {
    if (keyField.isEmpty() || field.isEmpty() || field.compare(keyField, Qt::CaseInsensitive) != 0)
        return true;
    for (const QString& key : keys) {
        // An empty key stands for NULL and matches only a null value; a null value matches no
        // other key.
        if (key.isEmpty() || value.isNull()) {
            if (key.isEmpty() && value.isNull())
                return true;
            continue;
        }
        if (value.kind() == Value::Kind::Float || value.kind() == Value::Kind::Integer) {
            bool ok = false;
            const double number = key.toDouble(&ok);
            // A key that does not read as a number counts as a match, so the view reads again.
            if (!ok || number == value.toDouble())
                return true;
        } else if (key == value.toText()) {
            return true;
        }
    }
    return false;
}

} // namespace data
