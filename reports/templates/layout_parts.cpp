/*
 * Builds template bands as values and finds the bands and items of a built layout by name, so a
 * layout derived from another can be edited in place. The references returned point into the
 * layout's vectors, so they last only until those vectors change size.
 */
#include "layout_parts.h"

#include <stdexcept>

namespace layout_parts {

reports::Band band(QString name, reports::BandKind kind, int height, reports::Frame frame,
                   std::vector<reports::ReportItem> items) {
    reports::Band b;
    b.name = std::move(name);
    b.kind = kind;
    b.height = height;
    b.frame = frame;
    b.items = std::move(items);
    return b;
}

reports::Band groupHeader(QString name, int height, reports::Frame frame, QString key,
                          QString footer) {
    // band() fills kind, height and frame, and leaves the header with no items; the group key and
    // the name of the footer that closes the group are added here.
    reports::Band b = band(std::move(name), reports::BandKind::GroupHeader, height, frame);
    b.groupKey = std::move(key);
    b.footerName = std::move(footer);
    return b;
}

reports::Band& find(reports::ReportTemplate& layout, const QString& name) {
    // A linear search; when names repeat, the first match wins.
    for (reports::Band& b : layout.bands)
        if (b.name == name)
            return b;
    throw std::logic_error("layout has no band " + name.toStdString());
}

reports::ReportItem& find(reports::Band& band, const QString& name) {
    for (reports::ReportItem& i : band.items)
        if (i.name == name)
            return i;
    throw std::logic_error("band " + band.name.toStdString() + " has no item " +
                           name.toStdString());
}

void place(reports::ReportItem& item, int left, int top) {
    item.left = left;
    item.top = top;
}

} // namespace layout_parts
