#pragma once

// What the tests of a hostile environment share: another program holding a
// database file, file modes that bind even the superuser, and the database's
// own verdict on its pages.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// SQLite's shell, as another program on the machine: holds the whole
// database (BEGIN EXCLUSIVE) from construction until release() or the end
// of the object, readers shut out too.
class OtherProgramHoldingTheDatabase {
public:
    explicit OtherProgramHoldingTheDatabase(const QString& databaseFile);
    ~OtherProgramHoldingTheDatabase();
    OtherProgramHoldingTheDatabase(const OtherProgramHoldingTheDatabase&) = delete;
    OtherProgramHoldingTheDatabase& operator=(const OtherProgramHoldingTheDatabase&) = delete;

    // Whether the lock was taken; what the shell said otherwise.
    bool holding() const { return m_holding; }
    QString said() const { return m_said; }
    // Commits and ends the shell; the database is free when it returns.
    void release();

private:
    std::unique_ptr<QProcess> m_shell;
    bool m_holding = false;
    QString m_said;
};

// The superuser may write any file whatever its mode, so a read-only file
// means nothing to a test run as root. While this object lives, the calling
// thread gives that power up (and takes it back at the end); nothing changes
// for anybody else.
class ModesBindThisThread {
public:
    ModesBindThisThread();
    ~ModesBindThisThread();
    ModesBindThisThread(const ModesBindThisThread&) = delete;
    ModesBindThisThread& operator=(const ModesBindThisThread&) = delete;

private:
    bool m_dropped = false;
};

// For QProcess::setChildProcessModifier: a program started as root gives up
// the same power for good before it runs.
void bindModesInChild();

// Sets a file's permission bits for the object's lifetime; restored at the end.
class ModeFor {
public:
    ModeFor(const QString& path, int mode);
    ~ModeFor();
    ModeFor(const ModeFor&) = delete;
    ModeFor& operator=(const ModeFor&) = delete;

private:
    QString m_path;
    int m_old;
};

// PRAGMA integrity_check of the file on a connection of its own: "ok", or
// what the engine found wrong (or why it could not look).
QString integrityOf(const QString& databaseFile);
