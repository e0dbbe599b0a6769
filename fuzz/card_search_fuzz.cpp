// The desk's search box as a card's number is typed into it, over cards the
// input makes: every card whose number, as the desktop writes it, begins
// with what was typed is listed, and each card listed begins so (a number
// read as if written with more zeros after its point). Anything else typed
// finds at most a screenful and never fails.
//
// Input: a byte with the number of cards (up to 20), four bytes per card
// (a whole number of up to 24 bits and how many of its digits are
// fractional), then the text typed.
#include "fuzz_support.h"

#include "data/card_search.h"
#include "data/change_history.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/display_text.h"

#include <QLocale>
#include <QSet>
#include <QTemporaryDir>

#include <cmath>

using data::clinic::CardSearch;

namespace {

std::shared_ptr<data::Database> database() {
    static QTemporaryDir dir(QDir(QStringLiteral("/dev/shm")).exists()
                                 ? QStringLiteral("/dev/shm/procdesk-fuzz-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/procdesk-fuzz-XXXXXX"));
    static std::shared_ptr<data::Database> db = [] {
        auto d = data::Database::openFile(dir.filePath(QStringLiteral("cards.sqlite")), true);
        data::clinic::createTables(*d);
        return d;
    }();
    return db;
}

// What was typed, as a number's start: digits, at most one decimal point
// after them, spaces and group separators left out; empty when it is not.
QString numberStart(const QString& typed) {
    const QLocale locale = QLocale::system();
    QString start;
    bool point = false;
    for (const QChar c : typed) {
        if (c.isSpace() || QString(c) == locale.groupSeparator())
            continue;
        if (c >= u'0' && c <= u'9') {
            start += c;
        } else if (!point && !start.isEmpty() && QString(c) == locale.decimalPoint()) {
            start += c;
            point = true;
        } else {
            return QString();
        }
    }
    return start;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::size_t count = std::min<std::size_t>(data[0] % 21, (size - 1) / 4);
    std::shared_ptr<data::Database> db = database();
    QVector<double> numbers;
    {
        data::Transaction t(*db);
        db->exec(QStringLiteral("DELETE FROM fam"));
        // The history of the cards' changes would only grow from input to input.
        db->exec(QStringLiteral("DELETE FROM ") + data::clinic::ChangeHistory::table());
        data::Statement insert(*db, QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (?1, ?2)"));
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* card = data + 1 + 4 * i;
            const int whole = card[0] | card[1] << 8 | card[2] << 16;
            const double number = whole / std::pow(10.0, card[3] % 5);
            numbers << number;
            insert.bind(1, data::Value::real(number));
            insert.bind(2, data::Value::text(QStringLiteral("Карта %1").arg(i)));
            insert.step();
            insert.reset();
        }
        t.commit();
    }
    const std::size_t used = 1 + 4 * count;
    const QString typed = QString::fromUtf8(fuzz::bytes(data + used, size - used));

    // One search for the run, as the desk keeps one: its statements are made once.
    static CardSearch search(db);
    const data::clinic::CardMatches found = search.find(typed);
    fuzz::check(found.cards.size() <= CardSearch::kShown, "more cards than a screenful");
    const QString start = numberStart(typed);
    if (start.isEmpty())
        return 0;

    const QString point = QLocale::system().decimalPoint();
    QSet<QString> listed;
    for (const auto& card : found.cards) {
        QString written = data::display::general(card.number.toDouble());
        listed << written;
        // 12,5 is also 12,50 and 12,500.
        if (start.contains(point) && !written.contains(point))
            written += point;
        if (written.contains(point))
            written = written.leftJustified(start.size(), u'0');
        fuzz::check(written.startsWith(start),
                    QStringLiteral("«%1» lists %2").arg(typed, card.number.toText()));
    }
    for (const double n : numbers) {
        const QString written = data::display::general(n);
        if (written.startsWith(start))
            fuzz::check(listed.contains(written), QStringLiteral("«%1» does not list %2 (%3)")
                                                      .arg(typed, written)
                                                      .arg(n, 0, 'g', 17));
    }
    return 0;
}
