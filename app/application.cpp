#include "application.h"

#include "command_line.h"
#include "instances.h"
#include "startup_error.h"

#include "assign/main_window.h"
#include "controls/error_box.h"
#include "data/alias_registry.h"
#include "data/change_history.h"
#include "data/clinic_schema.h"
#include "data/database.h"
#include "data/auto_backups.h"
#include "data/sqlite/file_access.h"
#include "reports/engine/report_fonts.h"

#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>

namespace app {

namespace {

// The last line of defence: an exception that escapes a handler which was
// not run through controls::guarded is shown, never unwound through Qt.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            controls::ErrorBox::show(e);
        } catch (...) {
            controls::ErrorBox::show(QStringLiteral("Непредвиденная ошибка"));
        }
        return false;
    }
};

// Patient data others can read is said once, on standard error: the desk
// works on, and whoever keeps the machine reads how to mend it.
void warnOfExposedFiles() {
    try {
        for (const QString& w : data::sqlite::exposureWarnings(data::AliasRegistry::defaultAlias()))
            std::fprintf(stderr, "%s\n", w.toLocal8Bit().constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}

// A database made before changes were recorded still serves the desk.
void warnOfMissingHistory() {
    try {
        auto db = data::Database::forAlias(data::AliasRegistry::defaultAlias());
        if (!data::clinic::ChangeHistory::present(*db))
            std::fprintf(stderr, "%s\n",
                         QStringLiteral("В базе данных «%1» нет журнала изменений: изменения не "
                                        "записываются (журнал добавит команда procdesk-db upgrade)")
                             .arg(db->path())
                             .toLocal8Bit()
                             .constData());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}

// Yesterday's database kept on the desk's own machine. Done before the window
// takes input, so the copy never meets the desk's first post; a failure is
// said on standard error and the desk starts all the same.
void makeAutomaticBackup() {
    if (!data::AutoBackups::enabled())
        return;
    try {
        data::AutoBackups(data::AliasRegistry::defaultAlias()).makeIfDue();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Автоматическая резервная копия не сделана: %s\n", e.what());
    }
}

} // namespace

QString applicationTitle() {
    return QStringLiteral("Программа учета процедур и услуг");
}

void prepareApplication() {
    // The name doubles as the title: it captions the error boxes without
    // being appended to every window's caption.
    QApplication::setApplicationName(applicationTitle());
    // The desktop matches the windows to the menu entry procdesk.desktop and
    // shows its icon, once installed.
    QGuiApplication::setDesktopFileName(QStringLiteral("procdesk"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("procdesk")));
    // The windows ask for "MS Sans Serif"; a face with the same sizes takes its place.
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    reports::registerReportFonts();
    installQtTranslation();
}

void installQtTranslation() {
    static QTranslator qtTexts;
    if (qtTexts.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
}

int run(int argc, char** argv) {
    switch (earlyRequest(argc, argv)) {
    case CommandLineRequest::Help:
        std::fputs(usage().toLocal8Bit().constData(), stdout);
        return 0;
    case CommandLineRequest::Version:
        std::printf("%s\n", versionLine().toLocal8Bit().constData());
        return 0;
    case CommandLineRequest::Start:
        break;
    }
    GuardedApplication application(argc, argv);
    // QApplication has taken its own options out of argv (-platform, -style,
    // -session...); anything left is a mistake. It is refused rather than
    // ignored: "procdesk --alias clinic" must not quietly open the default
    // database instead.
    const QStringList rest = QApplication::arguments().mid(1);
    if (!rest.isEmpty()) {
        std::fprintf(stderr, "procdesk: неизвестный аргумент «%s»\n%s",
                     rest.front().toLocal8Bit().constData(), usage().toLocal8Bit().constData());
        return 64;
    }
    prepareApplication();
    const QString module = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    try {
        // Held while the windows open their tables on the same connection.
        const auto db = data::Database::forAlias(data::AliasRegistry::defaultAlias());
        data::clinic::requireUsable(*db);
        createInstances();
    } catch (const std::exception& e) {
        showStartupError(e, module);
        destroyInstances();
        return 1;
    }
    warnOfExposedFiles();
    warnOfMissingHistory();
    makeAutomaticBackup();
    Form1->showFirstTime();
    const int code = application.exec();
    destroyInstances();
    return code;
}

} // namespace app
