#pragma once

#include "reports/engine/report_template.h"

#include "data/row_source.h"

#include <QPointer>

#include <vector>

class QWidget;

namespace reports {

class PreviewWindow;

// The previews one launcher opened: it closes them, and only them, before it
// changes or lets go of the rows they read. Windows are told apart by the
// group that opened them, never by their template, so two launchers of one
// layout leave each other's previews alone.
class PreviewGroup {
public:
    PreviewGroup() = default;
    // Closes the previews still open.
    ~PreviewGroup();
    PreviewGroup(const PreviewGroup&) = delete;
    PreviewGroup& operator=(const PreviewGroup&) = delete;

    // As reports::preview: builds and shows the preview, returning when it is
    // closed; errors before the first page throw and no window opens. The
    // template and the rows must outlive the window.
    void preview(const ReportTemplate& report, data::RowSource& rows, QWidget* parent = nullptr);

    // Closes the previews this group opened, stopping their builds at once.
    void closeAll();

private:
    std::vector<QPointer<PreviewWindow>> m_windows; // null once a window is gone
};

} // namespace reports
