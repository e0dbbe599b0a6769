/*
 * Reads a spreadsheet CSV back into rows of cells for tests, and marks the running Google Test
 * failed on any departure from the format. readCsv opens the file and hands all of its bytes to
 * parseCsv. parseCsv walks the UTF-8 text one character at a time. It keeps the current row, the
 * current cell and a quoted flag between characters.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include <vector>

// A CSV file written for spreadsheets read back strictly: the byte-order
// mark first, ";" between cells, quoted cells per RFC 4180, every row ended
// by CRLF. Anything else fails the test.
inline std::vector<QStringList> parseCsv(const QByteArray& bytes) {
    std::vector<QStringList> rows;
    // Without these three leading bytes nothing is parsed, and the caller gets an empty table.
    if (!bytes.startsWith("\xEF\xBB\xBF")) {
        ADD_FAILURE() << "no byte-order mark";
        return rows;
    }
    const QString text = QString::fromUtf8(bytes.mid(3));
    QStringList row;
    QString cell;
    // Between an opening quote and its closing quote, ";", CR and LF are cell text.
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c != u'"')
                cell += c;
            else if (i + 1 < text.size() && text[i + 1] == u'"')
                cell += text[++i];
            else
                quoted = false;
        } else if (c == u'"' && cell.isEmpty()) {
            quoted = true;
        } else if (c == u';') {
            row << cell;
            cell.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
            row << cell;
            cell.clear();
            rows.push_back(row);
            row.clear();
            ++i;
        } else if (c == u'\r' || c == u'\n' || c == u'"') {
            ADD_FAILURE() << "bare line end or quote outside quotes at " << i;
            return rows;
        } else {
            cell += c;
        }
    }
    // A file holding only the byte-order mark passes with no rows.
    EXPECT_TRUE(row.isEmpty() && cell.isEmpty() && !quoted) << "last row without CRLF";
    return rows;
}

inline std::vector<QStringList> readCsv(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << fileName.toStdString();
        return {};
    }
    return parseCsv(file.readAll());
}
