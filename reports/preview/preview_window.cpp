/*
 * Implements the report preview window. The template constructor starts a ReportBuilder that
 * writes into the window's Document, and a zero-interval timer then calls buildStep. Each
 * buildStep steps the builder for about 20 ms at most, so the event loop keeps running. PageView
 * paints the current page of that same Document through a PageRenderer, at the scale the zoom
 * gives. A file-wide list of live windows lets closeAll reach every preview. Once the build is
 * complete the builder is dropped and setup, print, save and PDF are enabled; loading a file
 * replaces the document's contents and forgets the template and rows.
 */
#include "preview_window.h"

#include "report_printing.h"

#include "reports/engine/page_renderer.h"
#include "reports/engine/report_builder.h"
#include "reports/engine/report_csv.h"
#include "reports/engine/report_error.h"
#include "reports/engine/report_file.h"

#include "controls/error_box.h"
#include "data/errors.h"

#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace reports {

namespace {

// How long one step of the build may hold the event loop.
constexpr int kStepMilliseconds = 20;
// Rows handed to each builder step call; buildStep repeats such calls until step returns false or
// kStepMilliseconds have passed.
constexpr int kRowsPerStep = 50;
constexpr int kSheetMargin = 12; // pixels of grey around the sheet
// Shared by the save and the open dialogs, so a saved report is offered again when opening.
const QString kReportFilter = QStringLiteral("Сохранённые отчёты (*.pdrep);;Все файлы (*)");

// A function-local static, constructed on first use. Each window appends itself in setUp and
// removes itself in its destructor, so the list holds only windows not yet destroyed.
QList<PreviewWindow*>& openWindows() {
    static QList<PreviewWindow*> windows;
    return windows;
}

} // namespace

// The current page on a sheet of paper, at the window's zoom.
class PreviewWindow::PageView : public QWidget {
public:
    explicit PageView(PreviewWindow* owner) : QWidget(owner), m_owner(owner) {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

    // Built over the window's current Document; load calls this again after replacing that
    // document's contents, so the renderer starts from the new pages.
    void resetRenderer() { m_renderer = std::make_unique<PageRenderer>(m_owner->document()); }

    // Paper sizes are in tenths of a millimetre, so a width of 2100 at scale 0.3 gives a sheet 630
    // pixels wide.
    QSize sheetSize() const {
        const double s = m_owner->scale();
        return QSize(qRound(m_owner->document().paperWidth() * s),
                     qRound(m_owner->document().paperLength() * s));
    }

    // The widget is the sheet plus kSheetMargin on every side, so the scroll area also scrolls
    // over the grey border.
    void updateSize() { resize(sheetSize() + QSize(2 * kSheetMargin, 2 * kSheetMargin)); }

protected:
    // With WA_OpaquePaintEvent the whole rect must be painted, hence the dark fill first. With no
    // renderer, or with the page index not below the count (0 pages at the start of a build), only
    // the blank sheet is drawn.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().dark());
        const QRect sheet(QPoint(kSheetMargin, kSheetMargin), sheetSize());
        painter.fillRect(sheet, Qt::white);
        if (!m_renderer || m_owner->currentPage() >= m_owner->pageCount())
            return;
        painter.setClipRect(sheet);
        painter.translate(sheet.topLeft());
        // After the translate and scale the renderer draws in document units, and the clip keeps
        // its output inside the sheet.
        painter.scale(m_owner->scale(), m_owner->scale());
        m_renderer->paint(painter, m_owner->currentPage());
    }

private:
    PreviewWindow* m_owner;
    std::unique_ptr<PageRenderer> m_renderer;
};

// The builder starts before setUp, so a template or rows that throw in start leave no window in
// the list of open windows. If start already finishes the report, the builder is dropped and the
// timer never runs.
PreviewWindow::PreviewWindow(const ReportTemplate& report, data::RowSource& rows, QWidget* parent)
    : QWidget(parent, Qt::Window), m_report(&report), m_rows(&rows),
      m_doc(std::make_unique<Document>(report.page.paperWidth, report.page.paperLength)) {
    m_builder = std::make_unique<ReportBuilder>(report, rows, *m_doc);
    m_builder->start();
    setUp();
    m_buildTimer = new QTimer(this);
    // An interval of 0 fires whenever the event loop is idle; each buildStep bounds its own time.
    m_buildTimer->setInterval(0);
    connect(m_buildTimer, &QTimer::timeout, this, &PreviewWindow::buildStep);
    if (m_builder->isFinished()) {
        m_complete = true;
        m_builder.reset();
    } else {
        m_buildTimer->start();
    }
    updateActions();
    updateStatus();
}

// No template or rows: m_report and m_rows stay null, so CSV stays disabled and print takes the
// printDocument path.
PreviewWindow::PreviewWindow(Document doc, QWidget* parent)
    : QWidget(parent, Qt::Window), m_doc(std::make_unique<Document>(std::move(doc))),
      m_complete(true) {
    setUp();
    updateActions();
    updateStatus();
}

PreviewWindow::~PreviewWindow() {
    openWindows().removeAll(this);
}

// Shared by both constructors; it expects m_doc to be set, as it sizes the printer and the
// renderer from it.
void PreviewWindow::setUp() {
    openWindows().append(this);
    setWindowTitle(QStringLiteral("Просмотр отчёта"));
    m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    preparePrinter(*m_printer, m_doc->paperWidth(), m_doc->paperLength());

    auto* toolbar = new QToolBar(this);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Each action is also added to the window with a window shortcut context, so its keys work
    // whenever the window is active, even with focus inside the scroll area.
    auto add = [&](const QString& text, QList<QKeySequence> keys, std::function<void()> run) {
        QAction* a = toolbar->addAction(text);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this, [run] { controls::guarded(run); });
        return a;
    };
    m_wholePage = add(QStringLiteral("Весь лист"), {}, [this] { setZoom(Zoom::WholePage); });
    m_realSize = add(QStringLiteral("100 %"), {}, [this] { setZoom(Zoom::RealSize); });
    m_pageWidth = add(QStringLiteral("По ширине"), {}, [this] { setZoom(Zoom::PageWidth); });
    // updateView keeps exactly the one matching m_zoom checked.
    for (QAction* a : {m_wholePage, m_realSize, m_pageWidth})
        a->setCheckable(true);
    toolbar->addSeparator();
    m_first = add(QStringLiteral("Первая"), {Qt::Key_Home, Qt::CTRL | Qt::Key_PageUp},
                  [this] { firstPage(); });
    m_previous = add(QStringLiteral("Предыдущая"), {Qt::Key_PageUp}, [this] { previousPage(); });
    m_next = add(QStringLiteral("Следующая"), {Qt::Key_PageDown}, [this] { nextPage(); });
    m_last = add(QStringLiteral("Последняя"), {Qt::Key_End, Qt::CTRL | Qt::Key_PageDown},
                 [this] { lastPage(); });
    m_first->setToolTip(QStringLiteral("Первая страница"));
    m_previous->setToolTip(QStringLiteral("Предыдущая страница"));
    m_next->setToolTip(QStringLiteral("Следующая страница"));
    m_last->setToolTip(QStringLiteral("Последняя страница"));
    toolbar->addSeparator();
    m_setup = add(QStringLiteral("Принтер…"), {}, [this] { printerSetup(); });
    m_setup->setToolTip(QStringLiteral("Настройка принтера"));
    m_print = add(QStringLiteral("Печать"), {QKeySequence::Print}, [this] { print(); });
    toolbar->addSeparator();
    m_save = add(QStringLiteral("Сохранить…"), {QKeySequence::Save}, [this] { saveToFile(); });
    m_save->setToolTip(QStringLiteral("Сохранить отчёт в файл"));
    m_open = add(QStringLiteral("Открыть…"), {QKeySequence::Open}, [this] { loadFromFile(); });
    m_open->setToolTip(QStringLiteral("Открыть сохранённый отчёт"));
    m_pdf = add(QStringLiteral("PDF…"), {}, [this] { exportToPdf(); });
    m_pdf->setToolTip(QStringLiteral("Экспорт в PDF"));
    m_csv = add(QStringLiteral("Сохранить как CSV…"), {}, [this] { saveAsCsv(); });
    toolbar->addSeparator();
    m_close = add(QStringLiteral("Закрыть"), {Qt::Key_Escape}, [this] { close(); });

    m_view = new PageView(this);
    // PageView::paintEvent tolerates a null renderer, but the renderer is made here, before the
    // first updateView paints.
    m_view->resetRenderer();
    m_scroll = new QScrollArea(this);
    m_scroll->setWidget(m_view);
    m_scroll->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scroll->setBackgroundRole(QPalette::Dark);

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    m_progressLabel = new QLabel(status);
    m_pageLabel = new QLabel(status);
    // Progress takes the stretch on the left; the page number stays at the right.
    status->addWidget(m_progressLabel, 1);
    status->addPermanentWidget(m_pageLabel);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(m_scroll, 1);
    layout->addWidget(status);
    resize(900, 700);
    // Last, because scale and updateView need m_scroll, m_view and the zoom actions created above.
    updateView();
}

// False once the builder is reset (complete or loaded), finished, or stopped by close or by an
// error in buildStep.
bool PreviewWindow::isBuilding() const {
    return m_builder && !m_builder->isFinished() && !m_builder->isStopped();
}

int PreviewWindow::progress() const {
    if (m_complete)
        return 100;
    // Stays 0 until buildStep has seen a first page and set m_countRows.
    return m_builder && m_countRows ? m_builder->progress() : 0;
}

double PreviewWindow::scale() const {
    // There are 254 tenths of a millimetre in an inch, so at 96 dpi this is about 0.378 pixels per
    // unit.
    const double real = logicalDpiX() / 254.0;
    const QSize room =
        m_scroll ? m_scroll->maximumViewportSize() - QSize(2 * kSheetMargin + 20, 2 * kSheetMargin)
                 : QSize(800, 600);
    // std::max keeps the room at least 1 pixel; e.g. a room 1000 wide over paper 2100 wide gives
    // about 0.476.
    const double byWidth = std::max(1, room.width()) / double(m_doc->paperWidth());
    const double byHeight = std::max(1, room.height()) / double(m_doc->paperLength());
    switch (m_zoom) {
    case Zoom::WholePage:
        return std::min(byWidth, byHeight);
    case Zoom::RealSize:
        return real;
    case Zoom::PageWidth:
        return byWidth;
    }
    // Reached only if m_zoom holds a value outside the enum.
    return real;
}

QString PreviewWindow::pageText() const {
    if (pageCount() == 0)
        return QString();
    // m_page is 0-based, so page 0 of 3 reads "1 из 3".
    return QStringLiteral("Страница %1 из %2").arg(m_page + 1).arg(pageCount());
}

QString PreviewWindow::progressText() const {
    if (m_complete)
        return QStringLiteral("Отчёт готов: 100 %");
    if (isBuilding()) {
        // Until the rows are counted, or when they cannot be, the pages made
        // show that the build goes on.
        if (!m_countRows || m_builder->rowCount() < 0)
            return QStringLiteral("Построение отчёта: страниц %1").arg(pageCount());
        return QStringLiteral("Построение отчёта: %1 %").arg(progress());
    }
    // Reached when the builder was stopped before finishing, by closing or by an exception in
    // buildStep.
    return QStringLiteral("Построение остановлено");
}

void PreviewWindow::setZoom(Zoom zoom) {
    m_zoom = zoom;
    updateView();
}

void PreviewWindow::showPage(int page) {
    // With no pages the target is 0; nextPage on the last of 5 pages stays at 4 and repaints
    // nothing, but status and actions are still refreshed.
    const int target = std::clamp(page, 0, std::max(0, pageCount() - 1));
    if (target != m_page) {
        m_page = target;
        // A new page is shown from its top.
        m_scroll->verticalScrollBar()->setValue(0);
        m_view->update();
    }
    updateStatus();
    updateActions();
}

void PreviewWindow::buildStep() {
    if (!isBuilding()) {
        m_buildTimer->stop();
        return;
    }
    const int pagesBefore = pageCount();
    // Counting the rows takes the engine a read of its own: it waits until
    // the first page has been on the screen.
    if (pagesBefore > 0)
        m_countRows = true;
    QElapsedTimer clock;
    clock.start();
    try {
        // The empty loop body is deliberate: the condition runs step, ending when it returns false
        // or the time slice is used up.
        while (clock.elapsed() < kStepMilliseconds && m_builder->step(kRowsPerStep)) {
        }
    } catch (const std::exception& e) {
        // The error stops the build but leaves the pages made so far on screen; m_complete stays
        // false, so print, save and PDF stay disabled.
        stopBuild();
        controls::ErrorBox::show(e);
    }
    // After an error the builder is stopped but still held, and it is not finished, so this does
    // not run.
    if (m_builder && m_builder->isFinished()) {
        m_buildTimer->stop();
        m_complete = true;
        // Once dropped, isBuilding is false and progress reports 100 from m_complete.
        m_builder.reset();
        m_view->update();
        emit completed();
    }
    if (pageCount() != pagesBefore) {
        // The page shown may have been the one still being made.
        if (m_page >= pagesBefore - 1)
            m_view->update();
        emit pageCountChanged(pageCount());
    }
    updateStatus();
    updateActions();
}

// Copes with no timer yet and no builder (after completion or a load); the builder is stopped, not
// reset.
void PreviewWindow::stopBuild() {
    if (m_buildTimer)
        m_buildTimer->stop();
    if (m_builder)
        m_builder->stop();
    updateStatus();
}

void PreviewWindow::updateView() {
    // The sheet size comes from scale(), so a zoom change or a resize resizes the widget before it
    // repaints.
    m_view->updateSize();
    m_view->update();
    m_wholePage->setChecked(m_zoom == Zoom::WholePage);
    m_realSize->setChecked(m_zoom == Zoom::RealSize);
    m_pageWidth->setChecked(m_zoom == Zoom::PageWidth);
}

void PreviewWindow::updateStatus() {
    m_progressLabel->setText(progressText());
    m_pageLabel->setText(pageText());
}

void PreviewWindow::updateActions() {
    m_first->setEnabled(m_page > 0);
    m_previous->setEnabled(m_page > 0);
    // buildStep calls this after each step, so "next" turns on as soon as a second page exists.
    m_next->setEnabled(m_page + 1 < pageCount());
    m_last->setEnabled(m_page + 1 < pageCount());
    for (QAction* a : {m_setup, m_print, m_save, m_pdf})
        a->setEnabled(m_complete);
    // A saved report keeps only its pages: the figures on them are text
    // already formatted and placed, and a table guessed back from them could
    // put a figure under the wrong column. The table comes from the rows.
    m_csv->setEnabled(m_complete && m_report);
    m_csv->setToolTip(m_report ? QStringLiteral("Строки и итоги отчёта для электронной таблицы")
                               : QStringLiteral("Отчёт, открытый из файла, хранит только "
                                                "страницы: таблицу сохраняет отчёт, построенный "
                                                "из базы данных"));
}

void PreviewWindow::printerSetup() {
    if (!m_complete)
        return;
    // The choices stay in m_printer for the next print; pageCount bounds the range the dialog
    // offers.
    printerSetupDialog(*m_printer, pageCount(), this)->exec();
}

void PreviewWindow::print() {
    if (!m_complete)
        return;
    // Re-applies the document's paper over whatever paper the setup dialog chose.
    preparePrinter(*m_printer, m_doc->paperWidth(), m_doc->paperLength());
    // With a template the report is built again from the rows, straight to the printer; a loaded
    // report prints the pages it holds.
    if (m_report)
        printReport(*m_report, *m_rows, *m_printer, this);
    else
        printDocument(*m_doc, *m_printer, this);
}

// Does not check m_complete; saveToFile does.
void PreviewWindow::save(const QString& fileName) const {
    saveReport(*m_doc, fileName);
}

void PreviewWindow::exportPdf(const QString& fileName) const {
    reports::exportPdf(*m_doc, fileName);
}

void PreviewWindow::exportCsv(const QString& fileName) const {
    if (!m_report)
        throw ReportError(QStringLiteral("У отчёта, открытого из файла, нет строк данных: "
                                         "таблицу можно сохранить, только построив отчёт заново."));
    // The table reads the rows from the first: never under a build still reading them.
    if (!m_complete)
        throw ReportError(QStringLiteral("Отчёт ещё строится: таблицу можно сохранить, когда он "
                                         "будет готов."));
    reports::exportCsv(*m_report, *m_rows, fileName);
}

void PreviewWindow::load(const QString& fileName) {
    // The file is read first, so a file that fails to load throws before the current build or
    // document is touched.
    Document loaded = loadReport(fileName);
    stopBuild();
    // The builder refers to *m_doc, whose contents are replaced next.
    m_builder.reset();
    *m_doc = std::move(loaded);
    // Both null from now on: CSV turns off, and print uses the pages rather than the rows.
    m_report = nullptr;
    m_rows = nullptr;
    m_complete = true;
    m_page = 0;
    m_view->resetRenderer();
    setWindowTitle(QStringLiteral("Просмотр отчёта — %1").arg(QFileInfo(fileName).fileName()));
    preparePrinter(*m_printer, m_doc->paperWidth(), m_doc->paperLength());
    updateView();
    updateStatus();
    updateActions();
    // Emitted because the page count changes with the new document.
    emit pageCountChanged(pageCount());
}

void PreviewWindow::saveToFile() {
    if (!m_complete)
        return;
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить отчёт"),
                                                      QDir::homePath(), kReportFilter);
    // An empty name means the dialog was cancelled.
    if (!name.isEmpty())
        save(name);
}

void PreviewWindow::loadFromFile() {
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Открыть отчёт"),
                                                      QDir::homePath(), kReportFilter);
    if (!name.isEmpty())
        load(name);
}

void PreviewWindow::exportToPdf() {
    if (!m_complete)
        return;
    const QString name =
        QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт в PDF"), QDir::homePath(),
                                     QStringLiteral("Документы PDF (*.pdf)"));
    if (!name.isEmpty())
        exportPdf(name);
}

void PreviewWindow::saveAsCsv() {
    if (!m_complete || !m_report)
        return;
    // A dialog object rather than the static call, so that setDefaultSuffix adds ".csv" to a name
    // typed without it.
    QFileDialog dialog(this, QStringLiteral("Сохранить как CSV"), QDir::homePath(),
                       QStringLiteral("Файлы CSV (*.csv)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        exportCsv(dialog.selectedFiles().constFirst());
}

// The build stops before the close goes on; with WA_DeleteOnClose, set by showUntilClosed, the
// window is deleted after this.
void PreviewWindow::closeEvent(QCloseEvent* event) {
    stopBuild();
    QWidget::closeEvent(event);
}

void PreviewWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Skips resize events that arrive before setUp has created the view.
    if (m_view)
        updateView();
}

void PreviewWindow::closeAll() {
    // Iterates over a copy, since windows leave openWindows when they are destroyed.
    const QList<PreviewWindow*> windows = openWindows();
    for (PreviewWindow* w : windows)
        w->close();
}

void preview(const ReportTemplate& report, data::RowSource& rows, QWidget* parent) {
    // If the constructor throws, nothing is shown and the error reaches the caller.
    showUntilClosed(new PreviewWindow(report, rows, parent));
}

// A local event loop runs until the window is destroyed. WA_DeleteOnClose turns closing into
// deletion, and destroyed quits the loop. The window is not modal, so other windows keep handling
// events meanwhile.
void showUntilClosed(PreviewWindow* window) {
    window->setAttribute(Qt::WA_DeleteOnClose);
    QEventLoop loop;
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    // Without a window manager a maximise request does nothing: the window
    // takes the whole screen itself, and a window manager maximises it.
    if (const QScreen* screen = window->screen())
        window->setGeometry(screen->availableGeometry());
    window->showMaximized();
    loop.exec();
}

} // namespace reports
