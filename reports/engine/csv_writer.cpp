/*
 * Turns each cell's value into text according to its kind, through a locale copy with group
 * separators off, then wraps the text in quotes and doubles its quotes when it holds ";", a quote,
 * CR or LF. writeRow joins the cells with ";", ends the row with CRLF, encodes it as UTF-8 and
 * puts the byte-order mark only before the first row.
 */
#include "csv_writer.h"

#include <QIODevice>

namespace reports {

namespace {

bool looksLikeFormula(const QString& text) {
    if (text.isEmpty())
        return false;
    switch (text.front().unicode()) {
    case u'=':
    case u'+':
    case u'-':
    case u'@':
    case u'\t':
    case u'\r':
        return true;
    default:
        return false;
    }
}

bool needsQuotes(const QString& text) {
    for (QChar c : text)
        if (c == u';' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    return false;
}

} // namespace

CsvWriter::CsvWriter(QIODevice& out, const QLocale& locale) : m_out(out), m_locale(locale) {
    // Only this copy changes: 1234.5 under a German locale is written "1234,5", not "1.234,5".
    m_locale.setNumberOptions(QLocale::OmitGroupSeparator);
}

QString CsvWriter::cellText(const TableCell& cell) const {
    const data::Value& v = cell.value;
    QString text;
    switch (v.kind()) {
    case data::Value::Kind::Null:
        return QString();
    case data::Value::Kind::Integer:
        // Integers with places go through double: with 2 places, 15 becomes "15.00" in a point
        // locale.
        text = cell.decimals > 0
                   ? m_locale.toString(static_cast<double>(v.asInteger()), 'f', cell.decimals)
                   : m_locale.toString(static_cast<qlonglong>(v.asInteger()));
        break;
    case data::Value::Kind::Float:
        // The shortest form as the pages print it: up to 15 significant digits.
        text = cell.decimals >= 0 ? m_locale.toString(v.asFloat(), 'f', cell.decimals)
                                  : m_locale.toString(v.asFloat(), 'g', 15);
        break;
    case data::Value::Kind::Date:
        text =
            v.asDate().isValid() ? m_locale.toString(v.asDate(), QLocale::ShortFormat) : QString();
        break;
    case data::Value::Kind::Text:
        text = v.asText();
        // The apostrophe is added before the quoting check, so "=A;B" is written "'=A;B" inside
        // quotes.
        if (looksLikeFormula(text))
            text.prepend(u'\'');
        // A NUL ends the text for many a reader: it is shown as the
        // replacement character, as undecodable text is.
        text.replace(QChar(0), QChar::ReplacementCharacter);
        break;
    }
    if (!needsQuotes(text))
        return text;
    // A text such as a"b comes out as "a""b".
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

bool CsvWriter::writeRow(const std::vector<TableCell>& cells) {
    QString line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += u';';
        line += cellText(cells[i]);
    }
    line += QStringLiteral("\r\n");
    QByteArray bytes = line.toUtf8();
    // The mark is counted as sent even when this first write then fails.
    if (!m_started) {
        bytes.prepend("\xEF\xBB\xBF");
        m_started = true;
    }
    // A short write fails the row just as a -1 does.
    return m_out.write(bytes) == bytes.size();
}

} // namespace reports
