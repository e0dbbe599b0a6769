/*
 * Lists a page's primitives, one line each in painting order, with coordinates and sizes as the
 * stored integers. A text line adds the quoted text, then the font's family, point size and style
 * when its index is in the document's fonts, then the box size when options ask for it.
 * dumpDocument numbers pages from 1 and puts each page's listing after its header line.
 */
#include "page_dump.h"

namespace reports {

namespace {

QString edgeName(Edge e) {
    switch (e) {
    case Edge::Top:
        return QStringLiteral("top");
    case Edge::Bottom:
        return QStringLiteral("bottom");
    case Edge::Left:
        return QStringLiteral("left");
    case Edge::Right:
        return QStringLiteral("right");
    }
    // Reached only for an Edge value outside the four named ones, which gets an empty name.
    return QString();
}

QString quoted(QStringView text) {
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        // Quotes and backslashes are escaped and a newline is written as \n, so every primitive
        // stays on one line: a"b followed by a newline and c comes out "a\"b\nc".
        if (c == u'"' || c == u'\\')
            out += u'\\';
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else
            out += c;
    }
    out += u'"';
    return out;
}

QString fontText(const FontSpec& f) {
    QString out = f.family + u' ' + QString::number(f.pointSize);
    if (f.bold)
        out += QStringLiteral(" bold");
    if (f.italic)
        out += QStringLiteral(" italic");
    return out;
}

QString at(const Primitive& p) {
    return QString::number(p.x) + u',' + QString::number(p.y);
}
QString size(int w, int h) {
    return QString::number(w) + u'x' + QString::number(h);
}

} // namespace

QString dumpPage(const Document& doc, int index, DumpOptions options) {
    QString out;
    const Page& page = doc.page(index);
    for (const Primitive& p : page.primitives()) {
        switch (p.kind) {
        case PrimitiveKind::Fill:
            out += QStringLiteral("fill ") + at(p) + u' ' + size(p.w, p.h);
            break;
        case PrimitiveKind::Rule:
            out += QStringLiteral("rule ") + at(p) + u' ' + size(p.w, p.h);
            break;
        case PrimitiveKind::Line:
            out += QStringLiteral("line ") + edgeName(p.edge) + u' ' + at(p) +
                   QStringLiteral(" len ") + QString::number(p.w) + u' ' +
                   QString::number(p.aux / 100.0, 'f', 2) + QStringLiteral("mm");
            break;
        case PrimitiveKind::Text:
            out += QStringLiteral("text ") + at(p) + u' ' + quoted(page.text(p));
            // A text whose font index lies past the fonts is listed without a font rather than
            // failing.
            if (p.aux < doc.fonts().size())
                out += u' ' + fontText(doc.fonts()[p.aux].face);
            if (options.textBoxes)
                out += QStringLiteral(" box ") + size(p.w, p.h);
            break;
        }
        out += u'\n';
    }
    return out;
}

QString dumpDocument(const Document& doc, DumpOptions options) {
    QString out;
    for (int i = 0; i < doc.pageCount(); ++i)
        out += QStringLiteral("page ") + QString::number(i + 1) + u'\n' + dumpPage(doc, i, options);
    return out;
}

} // namespace reports
