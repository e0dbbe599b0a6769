/*
 * Lists one alias's timestamped backups in a folder and, when the newest is a day old, writes a
 * new one through backups::make, then deletes the oldest beyond kKept. files() sorts by name, and
 * because the stamp is fixed-width UTC that is also time order; newest() and makeIfDue depend on
 * it.
 */
#include "auto_backups.h"

#include "alias_registry.h"
#include "backups.h"
#include "errors.h"
#include "sqlite/file_access.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace data {

namespace {

constexpr qint64 kDay = 24 * 60 * 60;

} // namespace

AutoBackups::AutoBackups(QString alias, QString folder)
    : m_alias(std::move(alias)), m_folder(std::move(folder)) {}

QString AutoBackups::defaultFolder() {
    return AliasRegistry::dataFolder() + QStringLiteral("/backups");
}

bool AutoBackups::enabled() {
    return qEnvironmentVariable("PROCDESK_BACKUPS") != QLatin1String("0");
}

QStringList AutoBackups::files() const {
    const QRegularExpression name(
        QStringLiteral("^%1-(\\d{8}T\\d{6}Z)\\.sqlite$").arg(QRegularExpression::escape(m_alias)));
    QStringList found;
    // Names sort by time; anything else in the folder is not ours to count.
    for (const QString& entry : QDir(m_folder).entryList(QDir::Files, QDir::Name))
        if (const auto m = name.match(entry);
            m.hasMatch() && backups::fromStamp(m.captured(1)).isValid())
            found << QDir(m_folder).filePath(entry);
    return found;
}

QDateTime AutoBackups::timeOf(const QString& file) const {
    // completeBaseName drops only ".sqlite", and mid skips the alias and its dash:
    // "tarnex-20261214T030000Z" becomes the stamp "20261214T030000Z".
    return backups::fromStamp(QFileInfo(file).completeBaseName().mid(m_alias.size() + 1));
}

QDateTime AutoBackups::newest() const {
    const QStringList all = files();
    return all.isEmpty() ? QDateTime() : timeOf(all.back());
}

QString AutoBackups::makeIfDue(const QDateTime& now) {
    const QString database = AliasRegistry::sqliteFile(m_alias);
    if (database.isEmpty() || !QFileInfo::exists(database))
        return {};
    QStringList all = files();
    // Backups stamped later than now are ignored, so a clock set back cannot hold off new backups
    // until it catches up.
    while (!all.isEmpty() && timeOf(all.back()) > now)
        all.removeLast();
    // A backup 23 hours old means nothing is due; from 86400 seconds on, a new one is made.
    if (!all.isEmpty() && timeOf(all.back()).secsTo(now) < kDay)
        return {};
    sqlite::makeFolder(m_folder);
    const QString file =
        QDir(m_folder).filePath(QStringLiteral("%1-%2.sqlite").arg(m_alias, backups::stamp(now)));
    backups::make(m_alias, file);
    // Listed again after the new file is written, so the count includes it: with 15 files, the
    // oldest one is deleted.
    all = files();
    while (all.size() > kKept) {
        const QString oldest = all.takeFirst();
        if (!QFile::remove(oldest))
            throw DatabaseError(
                QStringLiteral("Не удаётся удалить старую автоматическую копию «%1»").arg(oldest));
    }
    return file;
}

} // namespace data
