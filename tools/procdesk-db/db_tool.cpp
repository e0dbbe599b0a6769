#include "db_tool.h"

#include "demo_data.h"

#include "data/alias_registry.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/errors.h"

#include <QDir>
#include <QFileInfo>

namespace dbtool {

namespace {

const char* const kUsage =
    "Использование: procdesk-db create|demo|check [--alias ИМЯ]\n"
    "  create  создать таблицы и индекс новой базы данных псевдонима\n"
    "  demo    заполнить пустую базу демонстрационными данными\n"
    "  check   проверить структуру и целостность базы данных\n";

QString sqliteLocation(const QString& alias) {
    const data::AliasTarget target = data::AliasRegistry::resolve(alias);
    if (target.engine.compare(QLatin1String("sqlite"), Qt::CaseInsensitive) != 0)
        throw data::DatabaseError(
            QStringLiteral("Драйвер базы данных «%1» псевдонима «%2» не поддерживается").arg(target.engine, alias));
    return target.location;
}

} // namespace

void createDatabaseFile(const QString& path) {
    if (QFileInfo::exists(path)) {
        auto existing = data::Database::openFile(path);
        data::Statement tables(*existing, QStringLiteral(
                                              "SELECT count(*) FROM sqlite_master WHERE type='table'"));
        if (tables.step() && tables.columnInt64(0) > 0)
            throw data::DatabaseError(
                QStringLiteral("База данных «%1» уже существует: она не изменена").arg(path));
    }
    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir))
        throw data::DatabaseError(QStringLiteral("Не удаётся создать каталог «%1»").arg(dir));
    auto db = data::Database::openFile(path, true);
    data::clinic::createTables(*db);
}

int run(const QStringList& args, QTextStream& out, QTextStream& err) {
    QString command;
    QString alias = data::AliasRegistry::defaultAlias();
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--alias") && i + 1 < args.size()) {
            alias = args[++i];
        } else if (a.startsWith(QLatin1String("--alias="))) {
            alias = a.mid(8);
        } else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << kUsage;
            return Ok;
        } else if (command.isEmpty() && !a.startsWith(QLatin1Char('-'))) {
            command = a;
        } else {
            err << "procdesk-db: неизвестный аргумент «" << a << "»\n" << kUsage;
            return Usage;
        }
    }
    if (command.isEmpty() || alias.isEmpty()) {
        err << kUsage;
        return Usage;
    }
    try {
        const QString path = sqliteLocation(alias);
        if (command == QLatin1String("create")) {
            createDatabaseFile(path);
            out << "Создана база данных «" << path << "» (псевдоним «" << alias << "»)\n";
            return Ok;
        }
        if (command == QLatin1String("demo")) {
            auto db = data::Database::openFile(path);
            fillDemoData(*db);
            out << "База данных «" << path << "» заполнена демонстрационными данными\n";
            return Ok;
        }
        if (command == QLatin1String("check")) {
            if (!QFileInfo::exists(path)) {
                err << "База данных «" << path << "» не найдена (псевдоним «" << alias << "»)\n";
                return NoDatabase;
            }
            auto db = data::Database::openFile(path);
            const QStringList problems = data::clinic::check(*db);
            if (problems.isEmpty()) {
                out << "База данных «" << path << "» в порядке\n";
                return Ok;
            }
            err << "База данных «" << path << "» неисправна:\n";
            for (const QString& p : problems)
                err << "  - " << p << "\n";
            return Failed;
        }
        err << "procdesk-db: неизвестная команда «" << command << "»\n" << kUsage;
        return Usage;
    } catch (const data::DatabaseError& e) {
        err << "procdesk-db: " << e.message() << "\n";
        return Failed;
    }
}

} // namespace dbtool
