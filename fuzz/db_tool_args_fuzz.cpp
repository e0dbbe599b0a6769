// The command line of procdesk-db's history, whose options a user types: a
// card's number, days and a change's number. Whatever the arguments, the
// tool answers with its usage and a reason, or goes on to the database
// (here missing, so it says so); it never fails otherwise nor crashes.
// Arguments are the input's lines.
#include "fuzz_support.h"

#include "tools/procdesk-db/db_tool.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A registry whose one alias names a database that is not there, and a
    // data folder of the fuzzer's own: nothing is read or written elsewhere.
    const QString registry = folder().filePath(QStringLiteral("aliases.ini"));
    QFile f(registry);
    if (!f.open(QIODevice::WriteOnly))
        fuzz::fail(QStringLiteral("cannot write %1").arg(registry));
    f.write(QStringLiteral("[nowhere]\npath=%1\n")
                .arg(folder().filePath(QStringLiteral("missing.sqlite")))
                .toUtf8());
    f.close();
    qputenv("PROCDESK_ALIASES", QFile::encodeName(registry));
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder().path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder().path()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QStringList args{QStringLiteral("history"), QStringLiteral("--alias=nowhere")};
    if (size > 0)
        args += QString::fromUtf8(fuzz::bytes(data, size)).split(u'\n');
    QString said;
    QString complaint;
    QTextStream out(&said);
    QTextStream err(&complaint);
    const int code = dbtool::run(args, out, err);
    out.flush();
    err.flush();
    const QString shown = args.join(QStringLiteral(" | "));
    switch (code) {
    case dbtool::Ok:
        fuzz::check(args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h")) ||
                        args.contains(QStringLiteral("--version")),
                    QStringLiteral("history without its database succeeds: %1").arg(shown));
        break;
    case dbtool::Usage:
        fuzz::check(complaint.startsWith(QStringLiteral("procdesk-db: ")) &&
                        complaint.size() > int(qstrlen("procdesk-db: \n")),
                    QStringLiteral("a usage error without a reason: %1").arg(shown));
        break;
    case dbtool::NoDatabase:
        fuzz::check(complaint.contains(QStringLiteral("не найдена")),
                    QStringLiteral("no database, not said: %1").arg(shown));
        break;
    default:
        fuzz::fail(QStringLiteral("exit %1 for %2: %3").arg(code).arg(shown, complaint));
    }
    return 0;
}
