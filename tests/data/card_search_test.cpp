// Finding a card by the start of its number or of a word of its name, with
// the keys the schema keeps and, as on an older database, without them.

#include "data/card_search.h"
#include "data/clinic_schema.h"
#include "data/database.h"

#include "support/scratch_database.h"

#include <gtest/gtest.h>

using data::clinic::CardMatches;
using data::clinic::CardSearch;

namespace {

// "number name" for each card listed, e.g. "12.5 Сидорова Иванна".
std::vector<std::string> shown(const CardMatches& found) {
    std::vector<std::string> cards;
    // A card with a null number shows as "-", as the "без" case expects; QString::number on the
    // double drops a zero fraction, so 12 prints as "12" while 12.5 and 1200.75 keep theirs.
    for (const auto& card : found.cards)
        cards.push_back(((card.number.isNull() ? QStringLiteral("-")
                                               : QString::number(card.number.toDouble())) +
                         u' ' + card.fio)
                            .toStdString());
    return cards;
}

// Kept runs on the tables as createTables makes them; Missing drops the search keys afterwards, so
// the same cases run against an older database's table.
enum class Keys { Kept, Missing };

// Google Test calls this to print the parameter in failure messages.
void PrintTo(Keys k, std::ostream* os) {
    *os << (k == Keys::Kept ? "keys kept" : "no keys");
}

// Every TEST_P below runs once for each Keys value on the same rows, so each expected list must
// hold with and without the keys.
class CardSearchTest : public ::testing::TestWithParam<Keys> {
protected:
    void SetUp() override {
        m_db = m_scratch.open();
        data::clinic::createTables(*m_db);
        // Keys are dropped after createTables and before the inserts, so no row is ever written
        // while the keys exist.
        if (GetParam() == Keys::Missing)
            dropCardSearchKeys(*m_db);
        // Row ids follow this order.
        m_db->exec(QStringLiteral(
            "INSERT INTO fam (N_kurs, Fio) VALUES (1024, 'Иванов И. И.'), (12, 'Ёжиков А. Б.'), "
            "(12.5, 'Сидорова Иванна'), (125, 'ИВАНОВА А. А.'), "
            "(120, 'Кузнецова Мария Ивановна'), (1200.75, 'Фёдоров Ф. Ф.'), "
            "(12, 'Орлов И. И.'), (3, 'Пётр'), (2048, 'Петров П. П.'), "
            "(48213, 'Иван Иванович'), (0.5, '  Нулёв'), (NULL, 'Безномерной')"));
    }

    // A new CardSearch per call checks each time that indexed() reports the keys exactly when the
    // parameter kept them, while find must still return the same cards.
    CardMatches find(const QString& typed) {
        CardSearch search(m_db);
        EXPECT_EQ(search.indexed(), GetParam() == Keys::Kept);
        return search.find(typed);
    }

    // Declared before m_db, so it is destroyed after the connection opened on it.
    ScratchDatabase m_scratch;
    std::shared_ptr<data::Database> m_db;
};

struct Typed {
    const char* text;
    std::vector<std::string> cards;
};

// Worked examples. Typing "12" lists both 12s in row order, then 12.5, 120, 125 and 1200.75, but
// not 1024. A comma stands for the decimal point, and spaces inside a number are skipped. For
// "ив", the first words Иван, Иванов and ИВАНОВА come in that order, shorter word first. They are
// followed by second-word Иванна and third-word Ивановна. Case and ё against е match either way. A
// trailing space asks for a whole word, so "иванов " leaves out ИВАНОВА. "и. и." spans two words,
// but "и.и." matches nothing.
const Typed kTyped[] = {
    // Numbers: each longer number after the shorter ones; equal numbers by row.
    {"12",
     {"12 Ёжиков А. Б.", "12 Орлов И. И.", "12.5 Сидорова Иванна", "120 Кузнецова Мария Ивановна",
      "125 ИВАНОВА А. А.", "1200.75 Фёдоров Ф. Ф."}},
    {"12,", {"12.5 Сидорова Иванна"}},
    {"12,5", {"12.5 Сидорова Иванна"}},
    {"1200,7", {"1200.75 Фёдоров Ф. Ф."}},
    {"125", {"125 ИВАНОВА А. А."}},
    {"48 213", {"48213 Иван Иванович"}},
    {"0", {"0.5   Нулёв"}},
    {"007", {}},
    {"12.5", {}}, // the desktop writes "12,5"
    // Names: first words, then second, then third, each card once.
    {"ив",
     {"48213 Иван Иванович", "1024 Иванов И. И.", "125 ИВАНОВА А. А.", "12.5 Сидорова Иванна",
      "120 Кузнецова Мария Ивановна"}},
    {"ИВАНОВ",
     {"1024 Иванов И. И.", "125 ИВАНОВА А. А.", "48213 Иван Иванович",
      "120 Кузнецова Мария Ивановна"}},
    {"иванов ", {"1024 Иванов И. И."}},
    {"ежик", {"12 Ёжиков А. Б."}},
    {"ЁЖ", {"12 Ёжиков А. Б."}},
    {"федоров", {"1200.75 Фёдоров Ф. Ф."}},
    {"и. и.", {"1024 Иванов И. И.", "12 Орлов И. И."}},
    {"петр", {"3 Пётр", "2048 Петров П. П."}},
    {"  нулев", {"0.5   Нулёв"}},
    {"без", {"- Безномерной"}},
    {"и.и.", {}},
    {"xyz", {}},
    {"   ", {}},
};

// None of these cases matches more than six cards, so more must stay false for each one.
TEST_P(CardSearchTest, ListsWhatBeginsWithTheTypedText) {
    for (const Typed& t : kTyped) {
        const CardMatches found = find(QString::fromUtf8(t.text));
        // One test covers every case, so each failure names the text that was typed.
        EXPECT_EQ(shown(found), t.cards) << "typed \"" << t.text << '"';
        EXPECT_FALSE(found.more) << t.text;
    }
}

// Fifty are listed; the fifty-first says that more match, by name and by
// number alike.
TEST_P(CardSearchTest, ListsFiftyAndSaysWhenMoreMatch) {
    // Adds cards numbered 7000+i and named "Кузьмин" followed by i padded to two digits. Both
    // "кузьм" and "70" match all of them and none of the fixture's cards.
    const auto addKuzmins = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            m_db->exec(QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (%1, 'Кузьмин %2')")
                           .arg(7000 + i)
                           .arg(i, 2, 10, QLatin1Char('0')));
    };
    // With exactly fifty matches, all are listed and more stays false, so reaching the limit alone
    // does not set it.
    addKuzmins(0, 50);
    for (const char* typed : {"кузьм", "70"}) {
        const CardMatches found = find(QString::fromUtf8(typed));
        EXPECT_EQ(found.cards.size(), 50) << typed;
        EXPECT_FALSE(found.more) << typed;
    }
    // The fifty-first card, 7050 or "Кузьмин 50", makes more true. It is also the one left off the
    // list, as the front and back checks show.
    addKuzmins(50, 51);
    for (const char* typed : {"кузьм", "70"}) {
        const CardMatches found = find(QString::fromUtf8(typed));
        // ASSERT so that front() and back() are never called on an empty list.
        ASSERT_EQ(found.cards.size(), 50) << typed;
        EXPECT_TRUE(found.more) << typed;
        EXPECT_EQ(found.cards.front().fio, QStringLiteral("Кузьмин 00")) << typed;
        EXPECT_EQ(found.cards.back().fio, QStringLiteral("Кузьмин 49")) << typed;
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, CardSearchTest, ::testing::Values(Keys::Kept, Keys::Missing),
                         [](const auto& info) {
                             return info.param == Keys::Kept ? "Kept" : "Missing";
                         });

// The keys follow every write to the cards, also one another program makes
// with plain SQL.
TEST(CardSearchKeysTest, FollowInsertsChangesAndDeletions) {
    ScratchDatabase scratch;
    auto db = scratch.open();
    data::clinic::createTables(*db);
    // A second connection to the same database writes with plain SQL, not through CardSearch, so
    // the search only sees these writes if the database keeps the keys itself.
    auto other = scratch.open();
    // The search is built before any of these cards exist and is never rebuilt.
    CardSearch search(db);
    other->exec(QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (5, 'Лебедев А. А.')"));
    EXPECT_EQ(shown(search.find(QStringLiteral("лебедев"))),
              std::vector<std::string>{"5 Лебедев А. А."});
    other->exec(QStringLiteral("UPDATE fam SET Fio = 'Лебедева А. А.' WHERE N_kurs = 5"));
    EXPECT_EQ(shown(search.find(QStringLiteral("лебедева"))),
              std::vector<std::string>{"5 Лебедева А. А."});
    // The trailing space asks for the whole word Лебедев, which only the old name had. An empty
    // list shows the old key was replaced, not kept beside the new one.
    EXPECT_EQ(shown(search.find(QStringLiteral("лебедев "))), std::vector<std::string>{});
    other->exec(QStringLiteral("DELETE FROM fam"));
    EXPECT_EQ(shown(search.find(QStringLiteral("лебедев"))), std::vector<std::string>{});
    // "а. а." matched the initials, so an empty list shows that the keys of every word went with
    // the deleted row.
    EXPECT_EQ(shown(search.find(QStringLiteral("а. а."))), std::vector<std::string>{});
}

} // namespace
