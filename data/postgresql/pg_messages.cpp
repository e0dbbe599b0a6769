/*
 * Turns libpq failures into messages in Russian for the program's users. describe reads the
 * diagnostic fields of a failed result and picks a text by SQLSTATE, exact codes first and then
 * their two-character class; only the lost-connection case sets the flag in the returned Failure,
 * using serverGone's text. connectionRefused works instead on the connection's own error text when
 * a connect fails, matching English or Russian phrases. No state is shared between calls apart
 * from the compiled pattern in quotedName.
 */
#include "pg_messages.h"

#include <QRegularExpression>

#include <libpq-fe.h>

#include <algorithm>

namespace data::postgresql {

namespace {

// A null result or an absent field gives an empty string, so callers compare and format without
// further checks.
QString field(const PGresult* r, int code) {
    const char* v = r ? PQresultErrorField(r, code) : nullptr;
    return v ? QString::fromUtf8(v) : QString();
}

// The one name in double quotes the server's message carries, if any.
QString quotedName(const QString& message) {
    // Static, so the pattern is compiled once; it captures the first run of non-quote characters
    // between double quotes, e.g. relation "kurs" does not exist gives kurs.
    static const QRegularExpression name(QStringLiteral("\"([^\"]+)\""));
    const auto m = name.match(message);
    return m.hasMatch() ? m.captured(1) : QString();
}

// One Cyrillic character is enough, so a message mixing Cyrillic and Latin text counts as Russian.
bool isRussian(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.script() == QChar::Script_Cyrillic; });
}

// Shared prefix for every write the table's rules turned down, so all integrity failures read
// alike.
QString rejected(const QString& reason) {
    return QStringLiteral("Запись отклонена правилами таблицы: %1").arg(reason);
}

} // namespace

QString serverGone(const QString& location) {
    return QStringLiteral("Связь с сервером базы данных «%1» потеряна: действие не выполнено. "
                          "Повторите его: программа подключится заново")
        .arg(location);
}

// Order matters: an exact code is tested before its class, so 23505 gets its own text before the
// catch-all class 23 branch would take it. The reading flag only chooses the verb in the table
// permission message.
Failure describe(const PGresult* r, const QString& location, bool reading) {
    const QString state = field(r, PG_DIAG_SQLSTATE);
    const QString primary = field(r, PG_DIAG_MESSAGE_PRIMARY);
    const QString table = field(r, PG_DIAG_TABLE_NAME);
    const QString column = field(r, PG_DIAG_COLUMN_NAME);
    const QString constraint = field(r, PG_DIAG_CONSTRAINT_NAME);
    // The class is the first two characters, e.g. "23505" gives "23".
    const QString cls = state.left(2);
    // Class 08 is a connection exception and 57 an operator intervention. An empty state is also
    // what field returns for a null result, so a result without an SQLSTATE is treated as a lost
    // connection too.
    if (state.isEmpty() || cls == QLatin1String("08") || cls == QLatin1String("57"))
        return {serverGone(location), true};
    if (state == QLatin1String("23514"))
        return {rejected(QStringLiteral("не выполнено условие «%1»").arg(constraint))};
    if (state == QLatin1String("23502"))
        return {rejected(
            QStringLiteral("поле «%1» таблицы «%2» должно быть заполнено").arg(column, table))};
    if (state == QLatin1String("23505"))
        return {rejected(QStringLiteral("такое значение уже есть в другой записи таблицы «%1» "
                                        "(условие «%2»)")
                             .arg(table, constraint))};
    if (state == QLatin1String("23503"))
        return {rejected(QStringLiteral("запись ссылается на отсутствующую запись другой "
                                        "таблицы"))};
    if (cls == QLatin1String("23"))
        return {rejected(QStringLiteral("код %1").arg(state))};
    if (state == QLatin1String("22001"))
        return {QStringLiteral("Значение не помещается в поле таблицы «%1»").arg(table)};
    if (cls == QLatin1String("22"))
        return {QStringLiteral("Значение не подходит к полю базы данных (код %1)").arg(state)};
    if (state == QLatin1String("42501")) {
        // The quoted name if the message has one, else its last word, e.g. permission denied for
        // table kurs gives kurs.
        const QString name =
            quotedName(primary).isEmpty() ? primary.section(u' ', -1) : quotedName(primary);
        // The server speaks its own language (lc_messages is the server's).
        const auto says = [&](const char* english, const char* russian) {
            return primary.startsWith(QLatin1String(english)) ||
                   primary.startsWith(QString::fromUtf8(russian));
        };
        if (says("permission denied for schema", "нет доступа к схеме"))
            return {QStringLiteral("Недостаточно прав: этому пользователю закрыта схема «%1»")
                        .arg(name)};
        if (says("permission denied for table", "нет доступа к таблице"))
            return {
                QStringLiteral("Недостаточно прав: этому пользователю не разрешено %1 "
                               "таблицу «%2»")
                    .arg(reading ? QStringLiteral("читать") : QStringLiteral("изменять"), name)};
        return {QStringLiteral("Недостаточно прав на сервере базы данных «%1» для этого "
                               "действия")
                    .arg(location)};
    }
    if (state == QLatin1String("42P01"))
        return {QStringLiteral("Таблица «%1» не найдена").arg(quotedName(primary))};
    if (state == QLatin1String("42703"))
        return {QStringLiteral("Поле «%1» не найдено").arg(quotedName(primary))};
    if (state == QLatin1String("42883"))
        return {QStringLiteral("Функция «%1» неизвестна базе данных").arg(quotedName(primary))};
    if (cls == QLatin1String("42"))
        return {QStringLiteral("Ошибка в тексте запроса к базе данных (код %1)").arg(state)};
    // Lock not available, deadlock and serialization failure all mean another session got in the
    // way, so the user is asked to try again.
    if (state == QLatin1String("55P03") || state == QLatin1String("40P01") ||
        state == QLatin1String("40001"))
        return {QStringLiteral("База данных «%1» занята другой программой, повторите попытку")
                    .arg(location)};
    if (state == QLatin1String("25006"))
        return {QStringLiteral("База данных «%1» открыта только для чтения: изменения не "
                               "сохранены")
                    .arg(location)};
    if (state == QLatin1String("53100"))
        return {QStringLiteral("Недостаточно места на диске сервера для записи в базу данных «%1»")
                    .arg(location)};
    if (cls == QLatin1String("53"))
        return {QStringLiteral("Серверу базы данных «%1» не хватает ресурсов (код %2)")
                    .arg(location, state)};
    // The database's own rules (a trigger's message) speak for themselves
    // when they are written in Russian.
    if (state == QLatin1String("P0001") && isRussian(primary))
        return {rejected(primary)};
    // Any code not matched above falls back to the bare code, including P0001 whose message has no
    // Cyrillic.
    return {QStringLiteral("Ошибка базы данных (код %1)").arg(state)};
}

// The error text is lower-cased so phrases match regardless of letter case. Both English and
// Russian phrases are listed because the text may come in either language. The checks run in order
// and the first hit wins, so a password problem is reported even when the text also mentions
// pg_hba.conf.
QString connectionRefused(PGconn* conn, const QString& location,
                          const QMap<QString, QString>& keywords) {
    const QString text = QString::fromUtf8(PQerrorMessage(conn));
    const QString lower = text.toLower();
    auto says = [&](std::initializer_list<const char*> phrases) {
        return std::any_of(phrases.begin(), phrases.end(),
                           [&](const char* p) { return lower.contains(QString::fromUtf8(p)); });
    };
    const QString user = keywords.value(QStringLiteral("user"));
    const QString dbname = keywords.value(QStringLiteral("dbname"));
    // PQconnectionNeedsPassword catches a server asking for a password none was supplied for. The
    // stem парол matches any inflection of the Russian word, and an empty user is left out of the
    // message.
    if (PQconnectionNeedsPassword(conn) || says({"password", "парол"}))
        return QStringLiteral("Сервер базы данных «%1» отклонил вход%2: неверный или не найденный "
                              "пароль (он берётся из файла паролей ~/.pgpass или файла служб)")
            .arg(location,
                 user.isEmpty() ? QString() : QStringLiteral(" пользователя «%1»").arg(user));
    if (says({"pg_hba.conf"}))
        return QStringLiteral("Сервер базы данных «%1» не разрешает вход с этого компьютера%2")
            .arg(location,
                 user.isEmpty() ? QString() : QStringLiteral(" пользователю «%1»").arg(user));
    // Both a database phrase and "does not exist" must appear, so a message about something else
    // that does not exist is not reported as a missing database.
    if (says({"database \"", "база данных \"", "база данных «"}) &&
        says({"does not exist", "не существует"}))
        return QStringLiteral("На сервере базы данных «%1» нет базы данных «%2»")
            .arg(location, dbname);
    if (says({"role \"", "роль \"", "роль «"}) && says({"does not exist", "не существует"}))
        return QStringLiteral("На сервере базы данных «%1» нет пользователя «%2»")
            .arg(location, user);
    if (says({"ssl", "certificate", "сертификат"}))
        return QStringLiteral("Не удалось установить защищённое соединение с сервером базы данных "
                              "«%1»: проверьте sslmode и сертификат сервера")
            .arg(location);
    if (says({"service", "служб"}))
        return QStringLiteral("Служба базы данных «%1» не найдена в файле служб")
            .arg(keywords.value(QStringLiteral("service")));
    // When no phrase matched, the server is reported as not answering.
    return QStringLiteral("Сервер базы данных «%1» недоступен: он не отвечает на подключение")
        .arg(location);
}

} // namespace data::postgresql
