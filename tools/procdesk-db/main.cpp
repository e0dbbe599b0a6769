/*
 * Passes the arguments, without the program name, to dbtool::run and exits with its code.
 */
#include "db_tool.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    return dbtool::run(app.arguments().mid(1), out, err);
}
