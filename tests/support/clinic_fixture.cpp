/*
 * Gives one test a clinic database file of its own in a temporary folder, and an alias registry
 * that names that file under "tarnex". PROCDESK_ALIASES points at the registry for the fixture's
 * lifetime and gets its earlier value back on destruction. The add helpers all go through insert,
 * which binds values to ?1, ?2 and so on in order and steps once. count reads the first column of
 * the first row.
 */
#include "clinic_fixture.h"

#include "tools/procdesk-db/db_tool.h"

#include <QFile>

// m_path is built from m_dir in the initializer list, so m_dir must stay declared before m_path.
ClinicFixture::ClinicFixture() : m_path(m_dir.filePath(QStringLiteral("clinic.sqlite"))) {
    dbtool::createDatabaseFile(m_path);
    const QString registry = m_dir.filePath(QStringLiteral("aliases.ini"));
    QFile ini(registry);
    // If the registry cannot be opened, nothing is written, yet the variable below still points at
    // it.
    if (ini.open(QIODevice::WriteOnly))
        ini.write(QStringLiteral("[tarnex]\nengine=sqlite\npath=%1\n").arg(m_path).toUtf8());
    // Kept for the destructor. An unset and an empty variable both read as empty here, and both
    // lead to unsetting at the end.
    m_oldRegistry = qgetenv("PROCDESK_ALIASES");
    qputenv("PROCDESK_ALIASES", registry.toLocal8Bit());
    // The test's own connection opens only after the schema file exists.
    m_db = data::Database::openFile(m_path);
}

ClinicFixture::~ClinicFixture() {
    if (m_oldRegistry.isEmpty())
        qunsetenv("PROCDESK_ALIASES");
    else
        qputenv("PROCDESK_ALIASES", m_oldRegistry);
}

void ClinicFixture::insert(const QString& sql, std::initializer_list<data::Value> values) {
    data::Statement s(*m_db, sql);
    int i = 0;
    // Pre-increment, so the first value binds to 1, matching ?1.
    for (const data::Value& v : values)
        s.bind(++i, v);
    s.step();
}

void ClinicFixture::addCard(double number, const QString& fio) {
    // The card number is stored as a real, as addAssignment also does for its card.
    insert(QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (?1, ?2)"),
           {data::Value::real(number), data::Value::text(fio)});
}

void ClinicFixture::addPrice(double nom, const QString& name, const data::Value& adult,
                             const data::Value& child, const QString& kind) {
    insert(QStringLiteral("INSERT INTO proc (Nom, Naim, Cena_v, Cena_d, Mask) VALUES (?1, ?2, ?3, ?4, ?5)"),
           {data::Value::real(nom), data::Value::text(name), adult, child, data::Value::text(kind)});
}

void ClinicFixture::addChildrenItem(const QString& name) {
    insert(QStringLiteral("INSERT INTO procd (Naim) VALUES (?1)"), {data::Value::text(name)});
}

void ClinicFixture::addAssignment(double card, const QString& name, const QDate& day,
                                  const data::Value& adult, const data::Value& child, const QString& kind) {
    insert(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"),
           {data::Value::real(card), data::Value::text(name), data::Value::date(day), adult, child,
            data::Value::text(kind)});
}

qint64 ClinicFixture::count(const QString& sql) {
    data::Statement s(*m_db, sql);
    // A query that returns no row counts as 0.
    return s.step() ? s.columnInt64(0) : 0;
}
