// A posted row is in the file when post() returns: a program killed right
// after it loses nothing.
#include "cursor_fixture.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using DurabilityTest = CursorFixture;

TEST_F(DurabilityTest, APostedRowSurvivesTheProgramBeingKilledRightAfterThePost) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The other program: its own connection, one post, then killed at once.
        auto db = openAgain()();
        data::TableCursor cards(QStringLiteral("Table1"));
        cards.setDatabase(db);
        cards.setTableName(QStringLiteral("fam.db"));
        cards.open();
        cards.insert();
        cards.setValue(QStringLiteral("N_kurs"), data::Value::real(8192));
        cards.setValue(QStringLiteral("Fio"), data::Value::text(QStringLiteral("Новиков Н. Н.")));
        cards.post();
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child did not reach its post";

    auto reopened = openAgain()();
    data::Statement s(*reopened, QStringLiteral("SELECT Fio FROM fam WHERE N_kurs = 8192"));
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.column(0, data::FieldType::String).toText(), QStringLiteral("Новиков Н. Н."));
}

} // namespace
