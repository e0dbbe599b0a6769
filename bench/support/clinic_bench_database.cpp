/*
 * Builds the benchmark's SQLite clinic file once and hands back its path. clinicBenchDatabase
 * names the file after the schema version and calls generate only when no such file exists yet.
 * generate fills a ".building" file with SQL alone: a recursive counting series feeds each INSERT,
 * so no rows pass through C++. The file is renamed into place only after its connection is closed,
 * so a file under the final name is always complete.
 */
#include "clinic_bench_database.h"

#include "data/clinic_schema.h"
#include "data/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace bench {

namespace {

void generate(const QString& path) {
    // The file is built under this name and renamed at the end, so an interrupted run leaves only
    // this name behind, and the next run removes it.
    const QString building = path + QStringLiteral(".building");
    QFile::remove(building);
    {
        // The inner scope closes the database before the rename below.
        auto db = data::Database::openFile(building, true);
        data::clinic::createTables(*db);
        // Durability is turned off and everything runs in one transaction, committed at the end; a
        // crash midway only loses the ".building" file.
        db->exec(QStringLiteral("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY; BEGIN"));
        // %1 is the row count: the series yields i = 1..N.
        const QString series = QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) ");
        // Prices vary with i, for example i = 450 gives Cena_v 100 + 50 = 150 and Cena_d 50 + 50 =
        // 100, with mask 'y' because 450 % 3 = 0.
        db->exec(series.arg(kPriceList) +
                 QStringLiteral(
                     "INSERT INTO proc SELECT i, 'Процедура ' || i, 100 + i % 400, 50 + i % 200, "
                     "CASE WHEN i % 3 = 0 THEN 'y' ELSE 'p' END FROM n"));
        db->exec(series.arg(kChildrensList) +
                 QStringLiteral("INSERT INTO procd SELECT 'Процедура ' || i FROM n"));
        // Names as a register holds them: forty surnames in both forms, with
        // initials, so that a surname's start finds a few thousand cards and
        // a surname with initials a few.
        QStringList surnames;
        const QStringList stems =
            QStringLiteral(
                "Иванов Смирнов Кузнецов Попов Васильев Петров Соколов Михайлов Новиков Фёдоров "
                "Морозов Волков Алексеев Лебедев Семёнов Егоров Павлов Козлов Степанов Николаев "
                "Орлов Андреев Макаров Никитин Захаров Зайцев Соловьёв Борисов Яковлев Григорьев "
                "Романов Воробьёв Сергеев Кузьмин Фролов Александров Дмитриев Королёв Гусев "
                "Киселёв")
                .split(u' ');
        // Each list turns into VALUES rows "(k, 'name')", keyed from 0, joined against by modulo
        // below.
        for (int i = 0; i < stems.size(); ++i)
            surnames << QStringLiteral("(%1, '%2')").arg(i).arg(stems[i]);
        QStringList initials;
        const QString letters = QStringLiteral("АБВГДЕЖЗИКЛМНОПРСТЮЯ");
        for (int i = 0; i < letters.size(); ++i)
            initials << QStringLiteral("(%1, '%2')").arg(i).arg(letters[i]);
        // With 40 stems and 20 letters, card i takes stem i % 40, first initial i / 40 % 20 and
        // second i / 800 % 20, plus 'а' when i / 7 is odd; card 7 becomes "Михайлова А. А.". That
        // gives 16 000 full names over 100 000 cards.
        db->exec(series.arg(kCards) +
                 QStringLiteral(", s(k, name) AS (VALUES %1), l(k, c) AS (VALUES %2) "
                                "INSERT INTO fam SELECT i, s.name || "
                                "CASE WHEN i / 7 % 2 = 1 THEN 'а' ELSE '' END || ' ' || a.c || "
                                "'. ' || b.c || '.' FROM n JOIN s ON s.k = i % %3 "
                                "JOIN l AS a ON a.k = i / %3 % %4 "
                                "JOIN l AS b ON b.k = i / (%3 * %4) % %4")
                     .arg(surnames.join(u", "), initials.join(u", "))
                     .arg(stems.size())
                     .arg(letters.size()));
        // Card = (i * 7919) % 100000 + 1: 7919 shares no factor with 100000, so over 2 000 000
        // values of i each card comes up exactly 20 times, spread out. The date moves on one day
        // every 2000 rows. Cena_v is set when i % 5 is non-zero, and Cena_d only on every fifth
        // row.
        db->exec(series.arg(kAssignments) +
                 QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) "
                                "SELECT (i * 7919) % %1 + 1, 'Процедура ' || (i % %2 + 1), "
                                "date('2009-01-01', '+' || (i / 2000) || ' days'), "
                                "CASE WHEN i % 5 THEN 100 + i % 400 END, "
                                "CASE WHEN i % 5 = 0 THEN 50 + i % 200 END, "
                                "CASE WHEN i % 3 = 0 THEN 'y' ELSE 'p' END FROM n")
                     .arg(kCards)
                     .arg(kPriceList));
        // A register brought from elsewhere: its past is not in the history.
        db->exec(QStringLiteral("DELETE FROM history; COMMIT"));
    }
    // QFile::rename does not overwrite an existing file, so the target is removed first.
    QFile::remove(path);
    QFile::rename(building, path);
}

} // namespace

QString clinicBenchDatabase(const QString& dir) {
    QDir().mkpath(dir);
    // Named after the schema it is made with: another schema makes another file.
    const QString path = QDir(dir).filePath(
        QStringLiteral("clinic-100k-cards-v%1.sqlite").arg(data::clinic::schemaVersion()));
    // An existing file is reused as is, whatever its contents.
    if (!QFileInfo::exists(path))
        generate(path);
    return path;
}

} // namespace bench
