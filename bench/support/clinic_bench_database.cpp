#include "clinic_bench_database.h"

#include "data/clinic_schema.h"
#include "data/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace bench {

namespace {

void generate(const QString& path) {
    const QString building = path + QStringLiteral(".building");
    QFile::remove(building);
    {
        auto db = data::Database::openFile(building, true);
        data::clinic::createTables(*db);
        db->exec(QStringLiteral("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY; BEGIN"));
        const QString series = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ");
        db->exec(series.arg(kPriceList) +
                 QStringLiteral(
                     "INSERT INTO proc SELECT i, 'Процедура ' || i, 100 + i % 400, 50 + i % 200, "
                     "CASE WHEN i % 3 = 0 THEN 'y' ELSE 'p' END FROM n"));
        db->exec(series.arg(kChildrensList) +
                 QStringLiteral("INSERT INTO procd SELECT 'Процедура ' || i FROM n"));
        db->exec(series.arg(kCards) +
                 QStringLiteral("INSERT INTO fam SELECT i, 'Пациент ' || i FROM n"));
        db->exec(series.arg(kAssignments) +
                 QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) "
                                "SELECT (i * 7919) % %1 + 1, 'Процедура ' || (i % %2 + 1), "
                                "date('2009-01-01', '+' || (i / 2000) || ' days'), "
                                "CASE WHEN i % 5 THEN 100 + i % 400 END, "
                                "CASE WHEN i % 5 = 0 THEN 50 + i % 200 END, "
                                "CASE WHEN i % 3 = 0 THEN 'y' ELSE 'p' END FROM n")
                     .arg(kCards)
                     .arg(kPriceList));
        db->exec(QStringLiteral("COMMIT"));
    }
    QFile::remove(path);
    QFile::rename(building, path);
}

} // namespace

QString clinicBenchDatabase(const QString& dir) {
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(QStringLiteral("clinic-100k-cards.sqlite"));
    if (!QFileInfo::exists(path))
        generate(path);
    return path;
}

} // namespace bench
