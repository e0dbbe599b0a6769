#pragma once

namespace controls {
class DBLookupComboBox;
}

// Opens a drop-down with a click and clicks one of its rows, as the user
// picks; the caller lets the window settle afterwards.
void clickListRow(controls::DBLookupComboBox* combo, int row);
