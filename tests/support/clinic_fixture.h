#pragma once

#include "data/database.h"

#include <QString>
#include <QTemporaryDir>

#include <initializer_list>
#include <memory>

// A clinic database of its own for one test: the four tables in a fresh
// file, and the alias "tarnex" pointed at it for as long as the fixture lives.
class ClinicFixture {
public:
    ClinicFixture();
    ~ClinicFixture();

    const QString& path() const { return m_path; }
    // The fixture's folder: the database and the alias registry "aliases.ini".
    const QTemporaryDir& directory() const { return m_dir; }
    // A connection of the test's own, separate from the program's.
    data::Database& db() { return *m_db; }
    const std::shared_ptr<data::Database>& connection() const { return m_db; }
    void exec(const QString& sql) { m_db->exec(sql); }

    void addCard(double number, const QString& fio);
    void addPrice(double nom, const QString& name, const data::Value& adult, const data::Value& child,
                  const QString& kind);
    void addChildrenItem(const QString& name);
    void addAssignment(double card, const QString& name, const QDate& day, const data::Value& adult,
                       const data::Value& child, const QString& kind);
    // A single number the test reads back, e.g. "SELECT count(*) FROM oper".
    qint64 count(const QString& sql);

private:
    // One statement with its values bound in order.
    void insert(const QString& sql, std::initializer_list<data::Value> values);

    QTemporaryDir m_dir;
    QString m_path;
    QByteArray m_oldRegistry;
    std::shared_ptr<data::Database> m_db;
};
