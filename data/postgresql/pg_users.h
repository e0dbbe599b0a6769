#pragma once

#include "data/engine.h"

namespace data::postgresql {

class PgConnection;

// The server's roles as the layer's Users: names go into SQL only quoted as
// names, passwords only hashed, and everything else as bound parameters.
class PgUsers : public Users {
public:
    explicit PgUsers(PgConnection& db) : m_db(db) {}

    QString databaseName() override;
    QString schemaName() override;
    QString login() override;
    QString tableOwner(const QString& table) override;
    bool mayMakeRoles() override;
    bool isSuperuser() override;
    bool makesRolesWithoutBeingSuperuser(const QString& login) override;
    std::optional<QString> roleComment(const QString& role) override;
    void makeGroup(const QString& group, const QString& comment, const QString& within) override;
    void grant(const QString& group, const QStringList& tables,
               const QStringList& writable) override;
    void revoke(const QString& group, const QStringList& tables) override;
    bool holds(const QString& role, const QString& table, const QString& right) override;
    QStringList members(const QString& group) override;
    void addMember(const QString& group, const QString& member) override;
    void stopMakingRoles(const QString& login) override;
    void installUserMaker(const QString& maker, const QStringList& groups,
                          const QString& owner) override;
    bool roleExists(const QString& role) override;
    void addUser(const QString& name, const QString& password, const QString& group) override;

private:
    // The function through which a clinic's owner makes logins, in the
    // connection's schema.
    QString makerFunction() const;
    bool makerInstalled();
    QStringList tableNames(const QStringList& tables) const;

    PgConnection& m_db;
};

} // namespace data::postgresql
