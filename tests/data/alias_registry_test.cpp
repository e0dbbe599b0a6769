// What an entry of the alias registry resolves to, read from a real file:
// values QSettings would read as something other than text, and an SQLite
// file whose engine is written in another letter case.

#include "support/qt_printers.h"

#include "data/alias_registry.h"
#include "data/errors.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

using data::AliasRegistry;

namespace {

// One registry entry and what resolve() must return for it, or the message it must refuse it with.
struct EntryCase {
    const char* name;
    const char* entry; // the lines after "[clinic]"
    const char* engine;
    const char* location; // beside the registry; "" for a server
    QMap<QString, QString> keywords;
    const char* error = ""; // refused with this message
};

void PrintTo(const EntryCase& c, std::ostream* os) {
    *os << c.name;
}

// Builds the expected keyword map from UTF-8 pairs; a repeated key keeps its last value.
QMap<QString, QString> keywords(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    QMap<QString, QString> map;
    for (const auto& [k, v] : pairs)
        map.insert(QString::fromUtf8(k), QString::fromUtf8(v));
    return map;
}

class AliasEntryTest : public testing::TestWithParam<EntryCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The old value and whether it was set are both kept, since an empty value and an unset
        // variable must be restored differently.
        m_saved = qgetenv("PROCDESK_ALIASES");
        m_hadSaved = qEnvironmentVariableIsSet("PROCDESK_ALIASES");
        QFile f(m_dir.filePath(QStringLiteral("aliases.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The entry text goes under a "[clinic]" section header, so every case resolves the alias
        // "clinic".
        f.write(QByteArray("[clinic]\n") + GetParam().entry);
        f.close();
        // resolve() is expected to read the registry named by this variable.
        qputenv("PROCDESK_ALIASES", QFile::encodeName(f.fileName()));
    }
    void TearDown() override {
        if (m_hadSaved)
            qputenv("PROCDESK_ALIASES", m_saved);
        else
            qunsetenv("PROCDESK_ALIASES");
    }
    // Removes the registry file and its folder when the test ends.
    QTemporaryDir m_dir;
    QByteArray m_saved;
    bool m_hadSaved = false;
};

} // namespace

TEST_P(AliasEntryTest, ResolvesAsTheFileSays) {
    const EntryCase& c = GetParam();
    // A non-empty error marks a case that must be refused.
    if (*c.error) {
        try {
            AliasRegistry::resolve(QStringLiteral("clinic"));
            FAIL() << "resolved";
        } catch (const data::DatabaseError& e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(c.error));
        }
        return;
    }
    const data::AliasTarget t = AliasRegistry::resolve(QStringLiteral("clinic"));
    EXPECT_EQ(t.engine, QString::fromUtf8(c.engine));
    // A file location counts from the folder that holds the registry; servers have none.
    const QString location = *c.location ? m_dir.filePath(QString::fromUtf8(c.location)) : QString();
    EXPECT_EQ(t.location, location);
    EXPECT_EQ(t.keywords, c.keywords);
    // The file the program opens for the alias is the same one.
    EXPECT_EQ(AliasRegistry::sqliteFile(QStringLiteral("clinic")), location);
}

// ServerList expects the space after the comma in "db1, db2" to be dropped. PathWithComma expects
// the comma to stay in the path, with the engine taken as sqlite when none is given.
// EngineInCapitals expects the engine name in lower case. The last two cases expect a typed
// @Variant value and an escaped NUL to be refused.
INSTANTIATE_TEST_SUITE_P(
    Entries, AliasEntryTest,
    testing::Values(
        EntryCase{"ServerList", "engine=postgresql\nhost=db1, db2\nport=5432,5433\n", "postgresql",
                  "", keywords({{"host", "db1,db2"}, {"port", "5432,5433"}})},
        EntryCase{"SearchPathOption", "engine=postgresql\noptions=-c search_path=clinic,public\n",
                  "postgresql", "", keywords({{"options", "-c search_path=clinic,public"}})},
        EntryCase{"PathWithComma", "path=front,2009.sqlite\n", "sqlite", "front,2009.sqlite", {}},
        EntryCase{"EngineInCapitals", "engine=SQLite\npath=front.sqlite\n", "sqlite",
                  "front.sqlite", {}},
        EntryCase{"TypedValue",
                  "engine=postgresql\nport=@Variant(\\0\\0\\0\\x2\\0\\0\\x15\\x38)\n", "", "", {},
                  "В записи псевдонима «clinic» значение параметра «port» не является текстом"},
        EntryCase{"NulInPath", "path=front.sqlite\\0.bak\n", "", "", {},
                  "В записи псевдонима «clinic» в значении параметра «path» символ с кодом 0"}),
    [](const auto& info) { return std::string(info.param.name); });
