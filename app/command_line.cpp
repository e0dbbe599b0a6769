/*
 * Answers the two requests the program takes itself, help and version, and builds their texts.
 * earlyRequest only reads the raw argv; run decides from its answer whether a QApplication is made
 * at all, and prints usage() or versionLine() to standard output. usage() is also printed after an
 * unknown argument.
 */
#include "command_line.h"

#include "data/alias_registry.h"

#include "procdesk_version.h"

#include <cstring>

namespace app {

// Starts at 1 to skip the program's name. Each argument is compared whole, so "--help=x" or "-hv"
// match nothing. The scan stops at the first match: "procdesk --version --help" gives Version.
CommandLineRequest earlyRequest(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return CommandLineRequest::Help;
        if (std::strcmp(argv[i], "--version") == 0)
            return CommandLineRequest::Version;
    }
    // Reached when neither option was found, including when argc is 1.
    return CommandLineRequest::Start;
}

// The default alias fills both places marked %1. The exit codes listed here are the ones run
// returns.
QString usage() {
    return QStringLiteral(
               "Использование: procdesk [ПАРАМЕТРЫ Qt]\n"
               "Программа учета процедур и услуг: картотека пациентов, прейскурант платных\n"
               "процедур и услуг с ценами для взрослых и детей, назначения по картам и семь\n"
               "отчётов. Работает с базой данных псевдонима %1.\n"
               "\n"
               "Своих аргументов у программы нет, кроме двух:\n"
               "  --help                 показать эту справку и выйти\n"
               "  --version              показать версию и выйти\n"
               "Параметры самой библиотеки Qt (например, -platform offscreen или -style Fusion)\n"
               "она принимает как всякая программа Qt.\n"
               "\n"
               "Переменные окружения:\n"
               "  PROCDESK_ALIASES       файл псевдонимов баз данных; без неё —\n"
               "                         $XDG_CONFIG_HOME/procdesk/aliases.ini\n"
               "  XDG_CONFIG_HOME        каталог настроек (без неё — ~/.config)\n"
               "  XDG_DATA_HOME          каталог данных (без неё — ~/.local/share): там база\n"
               "                         данных по умолчанию procdesk/%1.sqlite и\n"
               "                         автоматические резервные копии procdesk/backups/\n"
               "  PROCDESK_BACKUPS       0 — не делать автоматическую резервную копию при запуске\n"
               "  LANG, LC_ALL, LC_*     региональные настройки: числа, деньги, даты\n"
               "\n"
               "Базу данных создаёт и проверяет procdesk-db, отчёты без окна строит\n"
               "procdesk-report. Подробнее: man procdesk.\n"
               "Коды завершения: 0 — программа закрыта, 1 — база данных недоступна при\n"
               "запуске, 64 — неверные аргументы.\n")
        .arg(data::AliasRegistry::defaultAlias());
}

// PROCDESK_VERSION is joined to the literal at compile time, so it has to expand to a string
// literal.
QString versionLine() {
    return QStringLiteral("procdesk " PROCDESK_VERSION);
}

} // namespace app
