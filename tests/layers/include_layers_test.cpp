// Every folder of the program includes only its own headers and those of the
// folders below it, so each can be built, tested and changed without the
// ones above. The link graph is checked when CMake configures; this checks
// the sources, where a stray include would otherwise hide behind a link
// that happens to be there.

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <map>

namespace {

const QString kSource = QStringLiteral(PROCDESK_SOURCE_DIR);

// What each folder may include besides itself, from the bottom up.
const std::map<QString, QStringList>& mayInclude() {
    static const std::map<QString, QStringList> floors = {
        {"data", {}},
        {"controls", {"data"}},
        {"reports/engine", {"data"}},
        {"reports/preview", {"reports/engine", "controls", "data"}},
        {"reports/templates", {"reports/preview", "reports/engine", "data"}},
        {"pricelist", {"controls", "data"}},
        {"assign", {"controls", "data"}},
        {"app",
         {"assign", "pricelist", "reports/templates", "reports/preview", "reports/engine",
          "controls", "data"}},
    };
    return floors;
}

// The folder of the table a path under the source folder belongs to, the
// longest that fits ("data/sqlite/x.h" is data's); empty for none.
QString folderOf(const QString& relative) {
    QString found;
    for (const auto& [folder, below] : mayInclude())
        if (relative.startsWith(folder + u'/') && folder.size() > found.size())
            found = folder;
    return found;
}

struct Include {
    QString file; // relative to the source folder
    int line;
    QString target; // as written
    QString targetFolder;
};

// The includes of the program's own headers: by a path from the source
// folder, or beside the including file. Qt's, the system's and generated
// headers are neither.
QVector<Include> includesOf(const QString& relative) {
    static const QRegularExpression directive(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""));
    QVector<Include> out;
    QFile file(kSource + u'/' + relative);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    const QString dir = QFileInfo(relative).path();
    int line = 0;
    while (!file.atEnd()) {
        ++line;
        const auto m = directive.match(QString::fromUtf8(file.readLine()));
        if (!m.hasMatch())
            continue;
        const QString target = m.captured(1);
        QString resolved;
        if (QFileInfo::exists(kSource + u'/' + dir + u'/' + target))
            resolved = QDir::cleanPath(dir + u'/' + target);
        else if (QFileInfo::exists(kSource + u'/' + target))
            resolved = target;
        else
            continue;
        out.push_back({relative, line, target, folderOf(resolved)});
    }
    return out;
}

QStringList sourcesUnder(const QString& folder) {
    QStringList out;
    QDirIterator it(kSource + u'/' + folder, {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(kSource).relativeFilePath(it.next());
    return out;
}

} // namespace

TEST(IncludeLayersTest, NoFolderIncludesAHeaderOfAFolderAboveItOrBesideIt) {
    QStringList wrong;
    bool sawMainWindow = false;
    for (const auto& [folder, below] : mayInclude()) {
        for (const QString& file : sourcesUnder(folder)) {
            if (folderOf(file) != folder)
                continue; // a nested folder of the table is checked as itself
            sawMainWindow |= file == QLatin1String("assign/main_window.cpp");
            for (const Include& inc : includesOf(file))
                if (!inc.targetFolder.isEmpty() && inc.targetFolder != folder &&
                    !below.contains(inc.targetFolder))
                    wrong << QStringLiteral("%1:%2 includes \"%3\" (%4)")
                                 .arg(inc.file)
                                 .arg(inc.line)
                                 .arg(inc.target, inc.targetFolder);
        }
    }
    // The walk found the sources it is meant to check.
    EXPECT_TRUE(sawMainWindow);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u'\n').toStdString();
}
