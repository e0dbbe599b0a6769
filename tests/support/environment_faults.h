#pragma once

// What the tests of a hostile environment share: another program holding a
// database file, file modes that bind even the superuser, and the database's
// own verdict on its pages.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

// SQLite's shell, as another program on the machine: holds the whole
// database (BEGIN EXCLUSIVE) from construction for so many seconds, or
// until release() or the end of the object, readers shut out too.
class OtherProgramHoldingTheDatabase {
public:
    explicit OtherProgramHoldingTheDatabase(const QString& databaseFile, int seconds = -1);
    ~OtherProgramHoldingTheDatabase();
    OtherProgramHoldingTheDatabase(const OtherProgramHoldingTheDatabase&) = delete;
    OtherProgramHoldingTheDatabase& operator=(const OtherProgramHoldingTheDatabase&) = delete;

    // Whether the lock was taken; what the shell said otherwise.
    bool holding() const { return m_holding; }
    QString said() const { return m_said; }
    // Ends the shell, which wrote nothing; the database is free when it returns.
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

// The database's own check of its pages (and its dates) on a connection of
// its own, opened as any program opens it (a journal left by a failed write
// rolled back first): "ok", or what is wrong (or why it could not look).
QString integrityOf(const QString& databaseFile);

// A mount namespace of this process's own, so that a test may mount a
// filesystem nobody else sees and that goes with the process; the programs
// it starts share it. Called first in main(): a process with threads cannot
// have one. False where the process may not (it is not root).
bool ownMountNamespace();

// A full disk under a folder: a small filesystem mounted over it (in this
// process's own mount namespace), the folder's files carried onto it, and
// the space left filled. On destruction the files, as the test left them,
// go back onto the folder's own disk.
class FullDisk {
public:
    explicit FullDisk(const QString& folder);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Empty when the disk is full; else why it could not be made.
    const QString& failure() const { return m_failure; }

private:
    QString m_folder;
    bool m_mounted = false;
    QString m_failure;
};
