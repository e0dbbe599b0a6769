/*
 * Turns one recorded change of the clinic data into lines of readable Russian text. writeChange
 * prints a header with the number, local time and author, then either a note about a copy or the
 * action, row and table, followed by one line per field. The field order comes from fieldNames.
 * Each value goes through shown, which uses the field's definition found by fieldOf to format
 * money, dates and plain numbers in the desktop locale.
 */
#include "history_text.h"

#include "data/engine.h"

#include <QJsonValue>
#include <QLocale>

namespace dbtool {

namespace {

using data::clinic::Change;

// An unknown table gives an empty caption, which writeChange then leaves out instead of printing
// empty parentheses.
QString tableCaption(const QString& table) {
    if (table == QLatin1String("fam"))
        return QStringLiteral("карты пациентов");
    if (table == QLatin1String("oper"))
        return QStringLiteral("назначения");
    if (table == QLatin1String("proc"))
        return QStringLiteral("прейскурант");
    if (table == QLatin1String("procd"))
        return QStringLiteral("детский список");
    return QString();
}

const data::FieldDef* fieldOf(const data::TableInfo* table, const QString& name) {
    if (!table)
        return nullptr;
    const int i = table->indexOf(name);
    // A negative index means the table does not declare the name; such a field, kept only in the
    // stored rows, gets no definition and is shown untyped.
    return i < 0 ? nullptr : &table->fields[i];
}

QString shown(const QJsonValue& v, const data::FieldDef* field) {
    QLocale locale;
    if (v.isNull() || v.isUndefined())
        return QStringLiteral("пусто");
    // Money fields get two fixed decimals; other numbers use up to 15 significant digits, so a
    // whole number such as 1001 shows no decimals.
    if (v.isDouble()) {
        if (field && field->currency)
            return locale.toString(v.toDouble(), 'f', 2);
        // A card's number reads as one: "1001", not "1 001".
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return locale.toString(v.toDouble(), 'g', 15);
    }
    const QString text = v.toString();
    // A date text that does not parse as ISO falls through and is quoted like any other text.
    if (field && field->type == data::FieldType::Date) {
        const QDate day = QDate::fromString(text, Qt::ISODate);
        if (day.isValid())
            return locale.toString(day, QLocale::ShortFormat);
    }
    return QStringLiteral("«%1»").arg(text);
}

// The fields in the table's order, then any the table no longer declares.
QStringList fieldNames(const Change& change, const data::TableInfo* table) {
    QStringList names;
    if (table)
        for (const data::FieldDef& f : table->fields)
            names << f.name;
    // Keys from before and then after are added once each, so a field present in both rows prints
    // a single line.
    for (const QJsonObject* row : {&change.before, &change.after})
        for (auto it = row->begin(); it != row->end(); ++it)
            if (!names.contains(it.key()))
                names << it.key();
    return names;
}

} // namespace

void writeChange(const Change& change, const data::TableInfo* table, QTextStream& out) {
    const QString who =
        change.who.isEmpty() ? QStringLiteral("другая программа (без имени)") : change.who;
    out << "№ " << change.id << "  "
        << QLocale().toString(change.at.toLocalTime(), QStringLiteral("dd.MM.yyyy HH:mm:ss"))
        << "  " << who << "\n";
    // A copy entry has only the source's name in after; no table or field lines follow it.
    if (change.kind == Change::Kind::Copy) {
        out << "  Данные клиники перенесены из «"
            << change.after.value(QStringLiteral("Из")).toString()
            << "»; записи до этой — из журнала той базы данных\n";
        return;
    }
    const char* what = change.kind == Change::Kind::Insert   ? "Добавлена"
                       : change.kind == Change::Kind::Update ? "Изменена"
                                                             : "Удалена";
    const QString caption = tableCaption(change.table);
    out << "  " << what << " строка " << change.rowId << " таблицы «" << change.table << "»"
        << (caption.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(caption)) << "\n";
    for (const QString& name : fieldNames(change, table)) {
        const data::FieldDef* field = fieldOf(table, name);
        const QJsonValue before = change.before.value(name);
        const QJsonValue after = change.after.value(name);
        // An update shows only the fields whose values differ; an insert lists every after value
        // and a delete every before value.
        if (change.kind == Change::Kind::Update) {
            if (before != after)
                out << "    " << name << ": " << shown(before, field) << " → "
                    << shown(after, field) << "\n";
        } else {
            out << "    " << name << ": "
                << shown(change.kind == Change::Kind::Insert ? after : before, field) << "\n";
        }
    }
}

} // namespace dbtool
