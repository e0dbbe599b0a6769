/*
 * Finds a band of a layout or an item of a band by a linear search on its name and returns a
 * reference for editing in place; place() sets an item's position.
 */
#include "layout_edit.h"

#include <stdexcept>

namespace layout_edit {

reports::Band& band(reports::ReportTemplate& layout, const QString& name) {
    // When names repeat, the first band with that name is returned.
    for (reports::Band& b : layout.bands)
        if (b.name == name)
            return b;
    throw std::logic_error("layout has no band " + name.toStdString());
}

reports::ReportItem& item(reports::Band& band, const QString& name) {
    for (reports::ReportItem& i : band.items)
        if (i.name == name)
            return i;
    throw std::logic_error("band " + band.name.toStdString() + " has no item " + name.toStdString());
}

void place(reports::ReportItem& item, int left, int top) {
    item.left = left;
    item.top = top;
}

} // namespace layout_edit
