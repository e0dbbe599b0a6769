/*
 * Builds each stored query from its SQL lines and the parameter types it declares, and applyTo
 * copies both into a Query. Two helpers hold the shared shapes. periodListing adds the bounds one
 * and two to a given listing. periodSummary puts one kind condition into a fixed query of per-name
 * counts and totals, with date-typed bounds.
 */
#include "clinic_queries.h"

namespace data::clinic::queries {

namespace {

// Decodes the literal as UTF-8; every SQL line here passes through it.
QString s(const char* line) {
    return QString::fromUtf8(line);
}

// The bounds one and two are declared Unknown here, unlike the Date bounds in periodSummary.
StoredQuery periodListing(QStringList sql) {
    return {std::move(sql), {{s("one"), ParamType::Unknown}, {s("two"), ParamType::Unknown}}};
}

// kindLine becomes the last WHERE condition as it stands, so it must be a complete condition with
// no trailing "and". query19 and query20 differ only in this line.
StoredQuery periodSummary(const char* kindLine) {
    return {{s("SELECT Naim,COUNT(Naim),SUM(Cena_v),SUM(Cena_d)"), s("FROM \"oper.db\" Oper"),
             s("WHERE"), s("           (Oper.Date_p>=:one) and"),
             s("              (Oper.Date_p<=:two) and"), s(kindLine), s("GROUP BY oper.Naim"),
             s("ORDER BY Oper.Naim")},
            {{s("one"), ParamType::Date}, {s("two"), ParamType::Date}}};
}

} // namespace

// Sets the SQL first, then declares each parameter's type by name, in the stored order.
void applyTo(Query& query, const StoredQuery& stored) {
    query.setSql(stored.sql);
    for (const auto& [name, type] : stored.params)
        query.setParamType(name, type);
}

// Differs from query2 only in summing Cena_v instead of Cena_d. Kurs is declared Currency here but
// Float in query3.
StoredQuery query1() {
    return {{s("SELECT sum(Cena_v) "), s("FROM \"oper.DB\" Oper"), s("WHERE  Cena_v IS NOT NULL "),
             s("and ( oper.N_kurs =:Kurs )")},
            {{s("Kurs"), ParamType::Currency}}};
}

StoredQuery query2() {
    return {{s("SELECT sum(Cena_d) "), s("FROM \"oper.DB\" Oper"), s("WHERE  Cena_d IS NOT NULL "),
             s("and ( oper.N_kurs =:Kurs )")},
            {{s("Kurs"), ParamType::Currency}}};
}

// Lists the card's rows that carry an adult price (Cena_v). Kurs is declared Float.
StoredQuery query3() {
    return {{s("SELECT Fam.N_kurs,Fam.Fio, Oper.Naim, Oper.Date_p, Oper.Cena_v"),
             s("FROM \"fam.DB\" Fam"), s("   INNER JOIN \"oper.db\" Oper"),
             s("   ON  (Fam.N_kurs = Oper.N_kurs)  "), s("WHERE  Oper.Cena_v IS NOT NULL "),
             s("and (Fam.N_kurs=:Kurs)")},
            {{s("Kurs"), ParamType::Float}}};
}

StoredQuery query9() {
    return periodListing(
        {s("SELECT Fam.N_kurs, Fam.Fio, Oper.Naim, Oper.Date_p, Oper.Cena_v, Oper.Mask"),
         s("FROM \"fam.DB\" Fam"), s("   INNER JOIN \"oper.db\" Oper"),
         s("   ON  (Fam.N_kurs = Oper.N_kurs)  "), s("WHERE   (Oper.Mask = 'p')  "),
         s("   AND  (Oper.Cena_v IS NOT NULL) and"), s("              (Oper.Date_p>=:one) and"),
         s("              (Oper.Date_p<=:two) "), s(" "), s("ORDER BY Oper.Naim")});
}

// Unlike query9, this has no Cena_v IS NOT NULL condition, so rows without a price are listed too.
StoredQuery query10() {
    return periodListing({s("SELECT Fam.N_kurs, Fam.Fio, Oper.Naim, Oper.Date_p, Oper.Cena_v"),
                          s("FROM \"fam.DB\" Fam"), s("   INNER JOIN \"oper.db\" Oper"),
                          s("   ON  (Fam.N_kurs = Oper.N_kurs)  "), s("WHERE  Oper.Mask = 'y' and"),
                          s("              (Oper.Date_p>=:one) and"),
                          s("              (Oper.Date_p<=:two) "), s(""), s("ORDER BY Oper.Naim")});
}

StoredQuery query11() {
    return periodListing(
        {s("SELECT Fam.N_kurs, Fam.Fio, Oper.Naim, Oper.Date_p, Oper.Cena_d"),
         s("FROM \"fam.DB\" Fam"), s("   INNER JOIN \"oper.db\" Oper"),
         s("   ON  (Fam.N_kurs = Oper.N_kurs)  "), s("WHERE   (Oper.Mask = 'p')  "),
         s("   AND  (Oper.Cena_d IS NOT NULL) and"), s("              (Oper.Date_p>=:one) and"),
         s("              (Oper.Date_p<=:two) "), s("ORDER BY Oper.Naim")});
}

// T is added after the bounds from periodListing, so the query declares three parameters in the
// order one, two, T.
StoredQuery query12() {
    StoredQuery q = periodListing(
        {s("SELECT Fam.N_kurs, Fam.Fio, Oper.Naim, Oper.Date_p, Oper.Cena_v"),
         s("FROM \"fam.DB\" Fam"), s("   INNER JOIN \"oper.db\" Oper"),
         s("   ON  (Fam.N_kurs = Oper.N_kurs)  "), s("WHERE (Oper.Cena_v IS NOT NULL)and"),
         s("              (Oper.Date_p>=:one) and"), s("              (Oper.Date_p<=:two)  and"),
         s("              (Oper.Naim=:T)"), s("  "), s("ORDER BY Oper.Naim")});
    q.params.push_back({s("T"), ParamType::String});
    return q;
}

StoredQuery query19() {
    return periodSummary("            oper.mask ='p'");
}

StoredQuery query20() {
    return periodSummary("            oper.mask ='y'");
}

} // namespace data::clinic::queries
