#pragma once

#include "data/value.h"

#include <QObject>
#include <QString>
#include <QStringList>

namespace data {

// What other programs wrote to one stored table: anything in it, or only
// rows whose news field (an assignment's card number) holds one of the keys.
// A view that shows one card's rows lets the other cards' news pass, so ten
// desks picking at once do not make each other read again.
struct TableNews {
    QString table;
    QString keyField; // empty: any row may have changed
    QStringList keys; // the field's values as the server wrote them; "" is NULL

    // Whether a view of the rows whose field equals value must read again.
    bool concerns(const QString& field, const Value& value) const;
};

// News of the tables other programs change on the same database, for the
// cursors and queries that show them. An engine that can tell (a server that
// notifies its clients) has one; the others leave the news to the next read.
class ChangeFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed(const data::TableNews& news);
};

} // namespace data
