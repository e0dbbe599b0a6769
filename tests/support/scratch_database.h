#pragma once

#include "data/database.h"

#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A fresh, empty database for one test on the engine the test run names:
// PROCDESK_TEST_ENGINE=sqlite (the default) gives a file in a folder of its
// own; PROCDESK_TEST_ENGINE=postgresql a schema of its own on the throwaway
// server the test command starts (PROCDESK_TEST_PG_HOST, _PORT, _USER,
// _DBNAME), dropped with everything in it when the object goes. One suite of
// tests thus runs on both engines. A test that compares the engines names
// the one it wants.
class ScratchDatabase {
public:
    enum class Engine { SQLite, PostgreSQL };

    // On the engine the test run names.
    ScratchDatabase();
    explicit ScratchDatabase(Engine engine);
    ~ScratchDatabase();
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    // Whether the test run names the server.
    static bool onServer();
    // The engine's name as the tests print it.
    static QString engineName();
    // Whether the test command started a server, whichever engine the run names.
    static bool serverAvailable();

    Engine engine() const { return m_engine; }

    // A new connection to the database, as another program would open it.
    std::shared_ptr<data::Database> open() const;
    // The database as the engine's messages name it.
    QString location() const;
    // The entry of an alias registry that names the database, without the
    // group line.
    QString aliasEntry() const;
    // The folder the test may keep files in (the SQLite file lives there).
    const QTemporaryDir& folder() const { return m_dir; }
    // libpq's keywords for the server, with the schema on the search path.
    QMap<QString, QString> serverKeywords() const;

private:
    Engine m_engine;
    QTemporaryDir m_dir;
    QString m_path;   // sqlite
    QString m_schema; // postgresql
};

// Takes the keys that find cards by name out of a clinic database (their
// table and the triggers that keep it), as in a database made before the
// program had them.
void dropCardSearchKeys(data::Database& db);

// Takes the history of changes out of a clinic database (its table and the
// triggers that write it), as in a database made before it was kept.
void dropChangeHistory(data::Database& db);
