#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace data {

// The automatic backups of an SQLite alias: the program makes one at
// start-up when the newest is a day old, into
// $XDG_DATA_HOME/procdesk/backups/ (0700), named by the alias and the UTC
// time so that they sort ("tarnex-20261214T030000Z.sqlite", 0600), and keeps
// the last kKept of that alias. A database on a server is backed up by its
// administrator (procdesk-db backup, pg_dump), not here.
class AutoBackups {
public:
    static constexpr int kKept = 14;

    explicit AutoBackups(QString alias, QString folder = defaultFolder());

    static QString defaultFolder();
    // PROCDESK_BACKUPS=0 in the environment turns them off.
    static bool enabled();

    // This alias's automatic backups, oldest first.
    QStringList files() const;
    // The time of the newest; invalid when there is none.
    QDateTime newest() const;

    // Makes a backup when the alias names an SQLite file that exists and the
    // newest backup is a day old or more, then deletes all but the last
    // kKept. Backups dated after `now` (a clock set back) do not count as
    // recent. Returns the file made, empty when none was due. Throws
    // DatabaseError.
    QString makeIfDue(const QDateTime& now = QDateTime::currentDateTimeUtc());

private:
    QDateTime timeOf(const QString& file) const;
    QString m_alias;
    QString m_folder;
};

} // namespace data
