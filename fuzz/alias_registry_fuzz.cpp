// The alias registry as any text in its file: every alias it lists resolves
// or is refused with DatabaseError; an SQLite file is found beside the
// registry, not wherever the program runs; a resolved alias written back
// into a registry resolves the same; and a server's keywords reach the
// server's client programs unchanged.
#include "fuzz_support.h"

#include "data/alias_registry.h"
#include "data/errors.h"
#include "data/postgresql/pg_client_tools.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <libpq-fe.h>

using data::AliasRegistry;
using data::AliasTarget;

namespace {

// In memory where there is such a folder: QSettings syncs what it writes.
QTemporaryDir& folder() {
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/procdesk-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/procdesk-fuzz-XXXXXX"));
    return dir;
}

// A new file each time: QSettings keeps what it read of a file by its name.
QString freshFile(const QString& stem) {
    static int n = 0;
    return folder().filePath(QStringLiteral("%1-%2.ini").arg(stem).arg(++n));
}

QString describe(const AliasTarget& t) {
    QStringList keywords;
    for (auto it = t.keywords.begin(); it != t.keywords.end(); ++it)
        keywords << it.key() + u'=' + it.value();
    return QStringLiteral("%1 «%2» {%3}").arg(t.engine, t.location, keywords.join(u' '));
}

bool same(const AliasTarget& a, const AliasTarget& b) {
    return a.engine == b.engine && a.location == b.location && a.keywords == b.keywords;
}

// The target as an entry of a registry of its own, then resolved from there.
AliasTarget writtenBack(const QString& alias, const AliasTarget& t) {
    const QString file = freshFile(QStringLiteral("back"));
    {
        QSettings ini(file, QSettings::IniFormat);
        ini.beginGroup(alias);
        ini.setValue(QStringLiteral("engine"), t.engine);
        if (t.engine != QLatin1String("postgresql"))
            ini.setValue(QStringLiteral("path"), t.location);
        for (auto it = t.keywords.begin(); it != t.keywords.end(); ++it)
            ini.setValue(it.key(), it.value());
        ini.endGroup();
    }
    qputenv("PROCDESK_ALIASES", QFile::encodeName(file));
    AliasTarget again = AliasRegistry::resolve(alias);
    QFile::remove(file);
    return again;
}

// What libpq reads in the connection string the client programs are given.
QMap<QString, QString> readByLibpq(const QString& connection) {
    const QByteArray text = connection.toUtf8();
    fuzz::check(!text.contains('\0'), QStringLiteral("a NUL in «%1»").arg(connection));
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(text.constData(), &error);
    if (!options)
        fuzz::fail(QStringLiteral("libpq refuses «%1»: %2")
                       .arg(connection, QString::fromUtf8(error ? error : "")));
    QMap<QString, QString> read;
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val)
            read.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    PQconninfoFree(options);
    return read;
}

// No value the alias's entry gives is taken as empty.
void checkNothingLost(const QString& file, const QString& alias, const AliasTarget& t) {
    QSettings ini(file, QSettings::IniFormat);
    const QStringList groups = ini.childGroups();
    for (const QString& group : groups) {
        if (group.compare(alias, Qt::CaseInsensitive) != 0)
            continue;
        ini.beginGroup(group);
        for (const QString& key : ini.childKeys()) {
            const QVariant v = ini.value(key);
            const QString given = v.typeId() == QMetaType::QStringList
                                      ? v.toStringList().join(QString())
                                      : v.toString();
            if (given.isEmpty())
                continue;
            QString taken = QStringLiteral("?");
            if (t.engine == QLatin1String("postgresql"))
                taken = t.keywords.value(key.toLower(), QStringLiteral("?"));
            else if (key == QLatin1String("path"))
                taken = t.location;
            fuzz::check(!taken.isEmpty(), QStringLiteral("«%1» of «%2» is «%3» in the file, "
                                                         "taken as empty")
                                              .arg(key, alias, given));
        }
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString file = freshFile(QStringLiteral("aliases"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            fuzz::fail(QStringLiteral("cannot write %1").arg(file));
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    qputenv("PROCDESK_ALIASES", QFile::encodeName(file));
    const QStringList aliases = AliasRegistry::aliases();
    fuzz::check(aliases.contains(AliasRegistry::defaultAlias(), Qt::CaseInsensitive),
                "the default alias is always there");
    for (const QString& alias : aliases) {
        qputenv("PROCDESK_ALIASES", QFile::encodeName(file));
        AliasTarget t;
        try {
            t = AliasRegistry::resolve(alias);
        } catch (const data::DatabaseError& e) {
            fuzz::check(!e.message().isEmpty(), "a refusal says why");
            continue;
        }
        checkNothingLost(file, alias, t);
        const QString sqlite = AliasRegistry::sqliteFile(alias);
        fuzz::check(sqlite.isEmpty() || QDir::isAbsolutePath(sqlite),
                    QStringLiteral("the SQLite file «%1» of «%2» depends on the working folder")
                        .arg(sqlite, alias));
        if (t.engine == QLatin1String("postgresql")) {
            const QString connection = data::postgresql::connectionString(t.keywords);
            fuzz::check(readByLibpq(connection) == t.keywords,
                        QStringLiteral("libpq reads «%1» otherwise than %2")
                            .arg(connection, describe(t)));
        }
        if (alias.isEmpty()) // a group without a name: QSettings writes no such group
            continue;
        const AliasTarget again = writtenBack(alias, t);
        fuzz::check(same(again, t), QStringLiteral("«%1» read %2, written back %3")
                                        .arg(alias, describe(t), describe(again)));
    }
    QFile::remove(file);
    return 0;
}
