// Query text of the program's SQL dialect: the tokenizer and the parser
// refuse what is outside the dialect with SqlError at a place inside the
// text, and whatever they accept and the tables resolve translates into SQL
// that the engine prepares and runs.
#include "fuzz_support.h"

#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/sql_dialect.h"

#include <QStringList>
#include <QTemporaryDir>

using data::sql::SqlError;
using data::sql::Token;

namespace {

// The clinic's tables, with a row in each so that joins and sums meet data.
data::Database& database() {
    // The folder and the database are statics, made on the first call only; every later input
    // reuses the same file, tables and rows.
    static QTemporaryDir dir;
    static std::shared_ptr<data::Database> db = [] {
        auto d = data::Database::openFile(dir.filePath(QStringLiteral("fuzz.sqlite")), true);
        data::clinic::createTables(*d);
        // The card 12.5 appears in both fam and oper, so a join on N_kurs finds a row. Cena_d is
        // NULL in oper but 100 in proc, so sums meet both a null and a value.
        d->exec(QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (12.5, 'Иванов И. И.')"));
        d->exec(QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) "
                               "VALUES (12.5, 'Массаж', '2009-11-15', 150.25, NULL, 'p')"));
        d->exec(QStringLiteral("INSERT INTO proc (Nom, Naim, Cena_v, Cena_d, Mask) "
                               "VALUES (1, 'Массаж', 150.25, 100, 'p')"));
        d->exec(QStringLiteral("INSERT INTO procd (Naim) VALUES ('Массаж')"));
        return d;
    }();
    return *db;
}

// Where each line starts in the text.
QVector<int> lineStarts(const QString& text) {
    QVector<int> starts{0};
    for (int i = 0; i < text.size(); ++i)
        if (text[i] == u'\n')
            starts << i + 1;
    return starts;
}

int lineLength(const QString& text, const QVector<int>& starts, int line) {
    const int end = line < starts.size() ? starts[line] - 1 : int(text.size());
    return end - starts[line - 1];
}

// An error may point one column past its line's last character, where a newline or the text's end
// stands. For "ab", column 3 passes; column 0 or a line past the last fails the run.
void checkPlace(const SqlError& e, const QString& text, const QVector<int>& starts) {
    fuzz::check(e.line() >= 1 && e.line() <= starts.size() && e.column() >= 1 &&
                    e.column() <= lineLength(text, starts, e.line()) + 1,
                QStringLiteral("error outside the text: %1").arg(e.message()));
}

// Each token is where it says, in the order of the text, as written there.
void checkTokens(const std::vector<Token>& tokens, const QString& text,
                 const QVector<int>& starts) {
    // The token list must close with an End token; the loop below stops before that last token and
    // refuses any End earlier.
    fuzz::check(!tokens.empty() && tokens.back().kind == Token::Kind::End, "no end token");
    int last = -1;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const Token& t = tokens[i];
        fuzz::check(t.kind != Token::Kind::End, "end token before the end");
        // Unlike an error, a token must start on a character of its line, so its column is at most
        // the line's length.
        fuzz::check(t.line >= 1 && t.line <= starts.size() && t.column >= 1 &&
                        t.column <= lineLength(text, starts, t.line),
                    QStringLiteral("token «%1» outside its line").arg(t.text));
        const int at = starts[t.line - 1] + t.column - 1;
        // Offsets must grow strictly, so no two tokens start at the same character.
        fuzz::check(at > last, QStringLiteral("token «%1» out of order").arg(t.text));
        last = at;
        QString written;
        switch (t.kind) {
        case Token::Kind::Word:
        case Token::Kind::Number:
        case Token::Kind::Symbol:
            written = t.text;
            break;
        // A quoted name's text lacks its quotes, and a parameter's lacks its colon; they are put
        // back before comparing with the source.
        case Token::Kind::QuotedName:
            written = u'"' + t.text + u'"';
            break;
        case Token::Kind::Parameter:
            written = u':' + t.text;
            break;
        // For a string only the opening quote is compared; its text is not checked against the
        // source.
        case Token::Kind::String:
            written = QStringLiteral("'");
            break;
        case Token::Kind::End:
            break;
        }
        // mid returns shorter text near the end, so a token that would run past the text fails
        // here.
        fuzz::check(text.mid(at, written.size()) == written,
                    QStringLiteral("token «%1» is not what the text has there").arg(t.text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // fromUtf8 turns invalid bytes into replacement characters, so any input gives some text.
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const QVector<int> starts = lineStarts(text);
    std::vector<Token> tokens;
    try {
        // Each stage's SqlError ends the run once its place is checked; only text that passes
        // tokenizing, parsing and translation reaches the engine.
        tokens = data::sql::tokenize(text);
    } catch (const SqlError& e) {
        checkPlace(e, text, starts);
        return 0;
    }
    checkTokens(tokens, text, starts);

    data::sql::SelectStatement statement;
    try {
        statement = data::sql::parse(text);
    } catch (const SqlError& e) {
        checkPlace(e, text, starts);
        return 0;
    }

    data::Database& db = database();
    data::sql::Translation translation;
    try {
        // The lookup answers nullopt for a table the database lacks, so refusing an unknown table
        // is left to translate; db.table is asked only for tables that exist.
        translation = data::sql::translate(
            statement,
            [&db](const QString& fileName) -> std::optional<data::TableInfo> {
                if (!db.tableExists(fileName))
                    return std::nullopt;
                return db.table(fileName);
            },
            db.flavor());
    } catch (const SqlError& e) {
        checkPlace(e, text, starts);
        return 0;
    }
    fuzz::check(translation.parameters == statement.parameters, "parameters lost in translation");
    fuzz::check(int(translation.columns.size()) == int(statement.items.size()),
                "a column per selected item");
    try {
        // The query was accepted, so any DatabaseError while preparing it, binding or stepping
        // through all its rows is a finding.
        data::Statement run(db, translation.sql);
        for (int i = 0; i < translation.parameters.size(); ++i)
            run.bind(i + 1, data::Value::text(QStringLiteral("12,5")));
        while (run.step()) {
        }
    } catch (const data::DatabaseError& e) {
        fuzz::fail(QStringLiteral("accepted query fails on the engine: %1\n%2")
                       .arg(e.message(), translation.sql));
    }
    return 0;
}
