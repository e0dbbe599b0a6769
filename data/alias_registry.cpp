#include "alias_registry.h"

#include "errors.h"
#include "postgresql/pg_engine.h"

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
// A secret never lives in the alias file, which any program of the user can
// read and which is copied from desk to desk: libpq reads passwords from its
// password file or the service file.
void checkServerKeyword(const QString& alias, const QString& key) {
    const QString k = key.toLower();
    if (k == QLatin1String("password"))
        throw DatabaseError(
            QStringLiteral("В записи псевдонима «%1» указан пароль: пароли в файле псевдонимов не "
                           "хранятся, запишите его в файл паролей ~/.pgpass (права 0600) или в "
                           "файл служб pg_service.conf")
                .arg(alias));
    if (!postgresql::aliasKeywords().contains(k))
        throw DatabaseError(QStringLiteral("В записи псевдонима «%1» неизвестный параметр «%2»; "
                                           "допустимы: %3")
                                .arg(alias, key, postgresql::aliasKeywords().join(u", ")));
}

// An entry's value as the file writes it; empty when the entry has none.
// QSettings reads an unquoted value with commas as a list ("host=db1,db2",
// a list of servers to libpq; spaces around the commas do not count) and
// "@Type(...)" as a value of that type: either would read as empty text. A
// NUL would cut the value short where the engine takes it.
QString entryText(const QSettings& ini, const QString& alias, const QString& key) {
    if (!ini.contains(key))
        return QString();
    const QVariant v = ini.value(key);
    QString text;
    switch (v.typeId()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
        text = v.toString();
        break;
    case QMetaType::QStringList:
        text = v.toStringList().join(u',');
        break;
    default:
        throw DatabaseError(
            QStringLiteral("В записи псевдонима «%1» значение параметра «%2» не является текстом")
                .arg(alias, key));
    }
    if (text.contains(QChar(0)))
        throw DatabaseError(
            QStringLiteral("В записи псевдонима «%1» в значении параметра «%2» символ с кодом 0")
                .arg(alias, key));
    return text;
}

} // namespace

QString AliasRegistry::registryFile() {
    const QString explicitFile = qEnvironmentVariable("PROCDESK_ALIASES");
    if (!explicitFile.isEmpty())
        return explicitFile;
    return xdgDir("XDG_CONFIG_HOME", QStringLiteral(".config")) +
           QStringLiteral("/procdesk/aliases.ini");
}

QString AliasRegistry::dataFolder() {
    return xdgDir("XDG_DATA_HOME", QStringLiteral(".local/share")) + QStringLiteral("/procdesk");
}

QString AliasRegistry::defaultDatabaseFile() {
    return dataFolder() + QStringLiteral("/tarnex.sqlite");
}

QString AliasRegistry::sqliteFile(const QString& alias) {
    const AliasTarget target = resolve(alias);
    return target.engine.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0
               ? target.location
               : QString();
}

QStringList AliasRegistry::aliases() {
    QStringList names;
    const QString file = registryFile();
    if (QFileInfo::exists(file))
        names = QSettings(file, QSettings::IniFormat).childGroups();
    if (!names.contains(defaultAlias(), Qt::CaseInsensitive))
        names << defaultAlias();
    return names;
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
            AliasTarget t{entryText(ini, alias, QStringLiteral("engine")),
                          entryText(ini, alias, QStringLiteral("path")),
                          {}};
            // The engine's name in any letter case, as the program compares it.
            if (t.engine.isEmpty() ||
                t.engine.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) == 0)
                t.engine = QStringLiteral("sqlite");
            if (t.engine.compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0) {
                t.engine = QStringLiteral("postgresql");
                for (const QString& key : ini.childKeys()) {
                    if (key.compare(QLatin1String("engine"), Qt::CaseInsensitive) == 0)
                        continue;
                    checkServerKeyword(alias, key);
                    t.keywords.insert(key.toLower(), entryText(ini, alias, key));
                }
                ini.endGroup();
                return t;
            }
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
