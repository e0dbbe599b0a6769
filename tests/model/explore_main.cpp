// procdesk-explore: runs random front-desk sequences on the real windows
// against the model for as long as asked, and prints a shrunk reproduction
// of the first one that fails.
//
//   procdesk-explore [--seconds N] [--seed S] [--length L]
//
// --seed runs that one sequence only. Exit code 0 when nothing failed, 1
// when a sequence failed.
#include "edit_paths.h"

#include "app/application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>
#include <random>

using namespace frontdesk;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app::prepareApplication();
    QTextStream out(stdout);
    int seconds = 60;
    int length = 60;
    long long onlySeed = -1;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--length"))
            length = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--seed"))
            onlySeed = args[i + 1].toLongLong();
    }
    QElapsedTimer clock;
    clock.start();
    std::random_device entropy;
    unsigned runs = 0;
    do {
        const unsigned seed = onlySeed >= 0 ? unsigned(onlySeed) : entropy();
        const Run run = runRandom(seed, length);
        ++runs;
        if (run.failure) {
            out << "seed " << seed << " failed after step " << run.failure->step << ":\n"
                << run.failure->what << "\n\nshrinking " << run.actions.size() << " actions...\n";
            out.flush();
            const std::vector<Action> shortest = shrink(run.actions);
            const auto again = replay(shortest);
            out << "reproduction (" << shortest.size() << " actions):\n";
            for (const QString& line : toLines(shortest))
                out << "  " << line << "\n";
            if (again)
                out << "\nwhich fails with:\n" << again->what << "\n";
            return 1;
        }
    } while (onlySeed < 0 && clock.elapsed() < seconds * 1000LL);
    out << runs << " sequences of " << length << " actions, no failure\n";
    return 0;
}
