#pragma once

#include <QObject>
#include <QString>

namespace data {

// News of the tables other programs change on the same database, for the
// cursors and queries that show them. An engine that can tell (a server that
// notifies its clients) has one; the others leave the news to the next read.
class ChangeFeed : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // Another program wrote to the stored table.
    void changed(const QString& table);
};

} // namespace data
