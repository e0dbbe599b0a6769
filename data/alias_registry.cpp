#include "alias_registry.h"

#include "errors.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace data {

namespace {
QString xdgDir(const char* variable, const QString& fallbackUnderHome) {
    const QString v = qEnvironmentVariable(variable);
    if (!v.isEmpty())
        return v;
    return QDir::homePath() + QLatin1Char('/') + fallbackUnderHome;
}
} // namespace

QString AliasRegistry::registryFile() {
    const QString explicitFile = qEnvironmentVariable("PROCDESK_ALIASES");
    if (!explicitFile.isEmpty())
        return explicitFile;
    return xdgDir("XDG_CONFIG_HOME", QStringLiteral(".config")) +
           QStringLiteral("/procdesk/aliases.ini");
}

QString AliasRegistry::defaultDatabaseFile() {
    return xdgDir("XDG_DATA_HOME", QStringLiteral(".local/share")) +
           QStringLiteral("/procdesk/tarnex.sqlite");
}

AliasTarget AliasRegistry::resolve(const QString& alias) {
    const QString file = registryFile();
    if (QFileInfo::exists(file)) {
        QSettings ini(file, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            throw DatabaseError(
                QStringLiteral("Не удаётся прочитать реестр псевдонимов «%1»").arg(file));
        for (const QString& group : ini.childGroups()) {
            if (group.compare(alias, Qt::CaseInsensitive) != 0)
                continue;
            ini.beginGroup(group);
            AliasTarget t{ini.value(QStringLiteral("engine"), QStringLiteral("sqlite")).toString(),
                          ini.value(QStringLiteral("path")).toString()};
            ini.endGroup();
            if (t.location.isEmpty())
                throw DatabaseError(
                    QStringLiteral("Для псевдонима «%1» не указан путь к базе данных").arg(alias));
            if (QDir::isRelativePath(t.location) && t.engine == QLatin1String("sqlite"))
                t.location = QFileInfo(file).absoluteDir().absoluteFilePath(t.location);
            return t;
        }
    }
    if (alias.compare(defaultAlias(), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("sqlite"), defaultDatabaseFile()};
    throw DatabaseError(QStringLiteral("Псевдоним базы данных «%1» не найден").arg(alias));
}

} // namespace data
