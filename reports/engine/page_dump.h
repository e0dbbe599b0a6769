#pragma once

#include "page_store.h"

#include <QString>

namespace reports {

// A readable listing of a page's primitives, one a line, in painting order,
// with positions and sizes in tenths of a millimetre:
//
//     fill 100,100 1900x389
//     text 926,269 "Всего:" Arial 10 bold box 342x40
//     line bottom 100,489 len 1900 0.35mm
//     rule 794,489 3x37
//
// Tests compare pages through it.
struct DumpOptions {
    bool textBoxes = true; // the measured box of every text
};

QString dumpPage(const Document& doc, int page, DumpOptions options = {});
// Every page, each after a line "page N".
QString dumpDocument(const Document& doc, DumpOptions options = {});

} // namespace reports
