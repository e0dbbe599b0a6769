/*
 * Loads a fixed demonstration data set into an empty clinic database inside a single transaction.
 * The data comes from a price list, a children's list and a list of surnames. A seeded generator
 * picks each patient's initials, card gap, child status, number and kind of assignments, and
 * dates, so every run produces the same rows. Every clinic table is checked for emptiness before
 * the first insert.
 */
#include "demo_data.h"

#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/errors.h"

#include <QDate>
#include <QStringList>

#include <cstdint>

namespace dbtool {

namespace {

struct PriceItem {
    const char* name;
    double adult;
    // A price of 0 means the item has no children's price: it is stored as NULL, and children are
    // charged the adult price for it.
    double child; // 0: no children's price
    char kind;    // 'p' procedure, 'y' service
};

const PriceItem kPriceList[] = {
    {"Массаж общий", 450, 350, 'p'},
    {"Массаж шейно-воротниковой зоны", 250, 200, 'p'},
    {"Массаж спины", 300, 240, 'p'},
    {"Электрофорез", 120, 90, 'p'},
    {"Магнитотерапия", 110, 85, 'p'},
    {"УВЧ-терапия", 100, 80, 'p'},
    {"Ультразвуковая терапия", 130, 100, 'p'},
    {"Ингаляция", 70, 50, 'p'},
    {"Лечебная физкультура", 150, 120, 'p'},
    {"Кислородный коктейль", 40, 30, 'p'},
    {"Грязевая аппликация", 210, 0, 'p'},
    {"Жемчужная ванна", 180, 140, 'p'},
    {"Душ Шарко", 160, 0, 'p'},
    {"Подводный душ-массаж", 260, 0, 'p'},
    {"Лазеротерапия", 140, 110, 'p'},
    {"Консультация терапевта", 500, 400, 'y'},
    {"Консультация педиатра", 450, 450, 'y'},
    {"Общий анализ крови", 220, 220, 'y'},
    {"Электрокардиограмма", 350, 300, 'y'},
    {"УЗИ брюшной полости", 800, 650, 'y'},
    {"Справка в бассейн", 150, 150, 'y'},
    {"Медицинская книжка", 1200, 0, 'y'},
    {"Выписка из карты", 100, 100, 'y'},
};

const char* const kChildrenList[] = {
    "Массаж общий",         "Массаж спины",    "Электрофорез",
    "Магнитотерапия",       "Ингаляция",       "Лечебная физкультура",
    "Кислородный коктейль", "Жемчужная ванна", "Лазеротерапия",
};

const char* const kSurnames[] = {
    "Иванов",   "Петрова",   "Сидоров",  "Кузнецова", "Смирнов", "Попова",
    "Васильев", "Соколова",  "Михайлов", "Новикова",  "Фёдоров", "Морозова",
    "Волков",   "Алексеева", "Лебедев",  "Семёнова",  "Егоров",  "Павлова",
    "Козлов",   "Степанова", "Николаев", "Орлова",    "Андреев", "Макарова",
    "Захаров",  "Зайцева",   "Соловьёв", "Борисова",  "Яковлев", "Григорьева",
    "Романов",  "Воробьёва", "Сергеев",  "Кузьмина",  "Фролов",  "Александрова",
};
const char kInitials[] = "АБВГДЕИКЛМНОПРСТ";

// A small fixed generator: the demo set is the same on every machine.
class Sequence {
public:
    // bound must be greater than zero. The result uses the high bits of the state (the shift drops
    // the lower 33) reduced modulo bound.
    std::uint32_t next(std::uint32_t bound) {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>(m_state >> 33) % bound;
    }

private:
    std::uint64_t m_state = 20091101;
};

QString initial(Sequence& seq) {
    // Indexes the decoded QString rather than the byte array, because each of these letters takes
    // more than one byte in UTF-8.
    return QString::fromUtf8(kInitials).at(int(seq.next(sizeof(kInitials) / 2 - 1)));
}

} // namespace

void fillDemoData(data::Database& db) {
    using data::Statement;
    using data::Value;

    data::Transaction transaction(db);
    // Checks every clinic table before the first insert, so a non-empty database throws without
    // any demo row written.
    for (const QString& t : data::clinic::tableNames()) {
        Statement count(db, QStringLiteral("SELECT count(*) FROM %1").arg(db.flavor().name(t)));
        if (count.step() && count.columnInt64(0) > 0)
            throw data::DatabaseError(
                QStringLiteral(
                    "Таблица «%1» уже содержит данные: демонстрационный набор не загружен")
                    .arg(t));
    }

    Sequence seq;
    Statement price(
        db, QStringLiteral(
                "INSERT INTO proc (Nom, Naim, Cena_v, Cena_d, Mask) VALUES (?1, ?2, ?3, ?4, ?5)"));
    // Price entries are numbered from 1 in list order.
    int nom = 1;
    for (const auto& item : kPriceList) {
        // Each prepared statement is reset before it is bound again, so the one statement is
        // reused for every row.
        price.reset();
        price.bind(1, Value::real(nom++));
        price.bind(2, Value::text(QString::fromUtf8(item.name)));
        price.bind(3, Value::real(item.adult));
        price.bind(4, item.child > 0 ? Value::real(item.child) : Value::null());
        price.bind(5, Value::text(QString(QLatin1Char(item.kind))));
        price.step();
    }

    Statement child(db, QStringLiteral("INSERT INTO procd (Naim) VALUES (?1)"));
    for (const char* name : kChildrenList) {
        child.reset();
        child.bind(1, Value::text(QString::fromUtf8(name)));
        child.step();
    }

    Statement card(db, QStringLiteral("INSERT INTO fam (N_kurs, Fio) VALUES (?1, ?2)"));
    Statement oper(db,
                   QStringLiteral("INSERT INTO oper (N_kurs, Naim, Date_p, Cena_v, Cena_d, Mask) "
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)"));
    const QDate firstDay(2009, 9, 1);
    // The assignment dates span a fixed range: 30+31+30+31+31 = 153 days, so next(days) gives
    // offsets 0 to 152 and the last offset is the final day.
    const int days = int(firstDay.daysTo(QDate(2010, 1, 31))) + 1;
    const int priceCount = int(std::size(kPriceList));
    int number = 1001;
    for (const char* surname : kSurnames) {
        const QString fio = QStringLiteral("%1 %2. %3.")
                                .arg(QString::fromUtf8(surname), initial(seq), initial(seq));
        const double kurs = number;
        // Each gap is 1 to 7, so card numbers start at 1001 and strictly increase. This keeps them
        // unique.
        number += 1 + int(seq.next(7));
        card.reset();
        card.bind(1, Value::real(kurs));
        card.bind(2, Value::text(fio));
        card.step();

        // About one card in four is a child's card; each card gets 3 to 12 assignments.
        const bool isChild = seq.next(4) == 0;
        const int assignments = 3 + int(seq.next(10));
        for (int i = 0; i < assignments; ++i) {
            const PriceItem& item = kPriceList[seq.next(priceCount)];
            // A child's assignment stores only the children's price and leaves the adult price
            // NULL. When the item has no children's price, the adult price is stored instead, as
            // for an adult.
            const bool childRate = isChild && item.child > 0;
            oper.reset();
            oper.bind(1, Value::real(kurs));
            oper.bind(2, Value::text(QString::fromUtf8(item.name)));
            oper.bind(3, Value::date(firstDay.addDays(seq.next(days))));
            oper.bind(4, childRate ? Value::null() : Value::real(item.adult));
            oper.bind(5, childRate ? Value::real(item.child) : Value::null());
            oper.bind(6, Value::text(QString(QLatin1Char(item.kind))));
            oper.step();
        }
    }
    transaction.commit();
}

} // namespace dbtool
