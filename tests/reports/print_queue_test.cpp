// Printing from the preview to a real print queue: the scheduler the test
// command starts (scripts/cups-test-server.sh) with a queue that writes each
// job as a PDF file, read back with poppler's tools.
#include "templates_fixture.h"

#include "controls/error_box.h"
#include "reports/preview/preview_window.h"
#include "reports/templates/card_statement.h"

#include "document_texts.h"
#include "support/qt_printers.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <vector>

using namespace reports;

namespace {

const char* const kNoQueue =
    "no test print queue (CUPS_SERVER and PROCDESK_TEST_CUPS_OUT are unset): scripts/test.sh "
    "starts one with scripts/cups-test-server.sh";

QString queueName() {
    return qEnvironmentVariable("PROCDESK_TEST_CUPS_QUEUE", QStringLiteral("procdesk-pdf"));
}

QString outFolder() {
    return qEnvironmentVariable("PROCDESK_TEST_CUPS_OUT");
}

// A tool's standard output; empty when it cannot run or fails.
QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Jobs of the queue not yet completed, as lpstat lists them.
QString pendingJobs() {
    return run(QStringLiteral("lpstat"), {QStringLiteral("-o"), queueName()}).trimmed();
}

// The PDF files the queue has written.
QStringList printedFiles() {
    QStringList out;
    for (const QFileInfo& f :
         QDir(outFolder()).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files))
        out << f.absoluteFilePath();
    return out;
}

// Waits until the queue has no job left and has written a file. The
// scheduler and ghostscript take their time on a busy machine: the deadline
// is only there to end a run that would hang.
QString waitForPrintedFile() {
    const QDeadlineTimer deadline(180000);
    while (!deadline.hasExpired()) {
        if (pendingJobs().isEmpty()) {
            const QStringList files = printedFiles();
            if (files.size() == 1)
                return files.front();
            if (files.size() > 1) {
                ADD_FAILURE() << "more than one job printed: " << files.join(u' ').toStdString();
                return {};
            }
        }
        QTest::qWait(200);
    }
    ADD_FAILURE() << "no job came out of the queue; pending: " << pendingJobs().toStdString()
                  << "; the scheduler's log is " << qgetenv("PROCDESK_TEST_CUPS_LOG").toStdString();
    return {};
}

int pdfPageCount(const QString& file) {
    const QString info = run(QStringLiteral("pdfinfo"), {file});
    for (const QString& line : info.split(u'\n'))
        if (line.startsWith(QStringLiteral("Pages:")))
            return line.mid(6).trimmed().toInt();
    return -1;
}

QString withoutSpaces(QString s) {
    // Money carries no-break spaces.
    static const QRegularExpression spaces(QStringLiteral("\\s"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    s.remove(spaces);
    return s;
}

// One page's text, spaces dropped: a run of text placed as one piece reads
// back whole, whatever spacing the extraction puts between the pieces.
QString pdfPageText(const QString& file, int page) {
    return withoutSpaces(run(QStringLiteral("pdftotext"),
                             {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                              QString::number(page), file, QStringLiteral("-")}));
}

// The page drawn at a low resolution; a null image when it does not render.
QImage renderedPage(const QString& file, int page, const QString& folder) {
    const QString prefix = QDir(folder).filePath(QStringLiteral("page"));
    QProcess p;
    p.start(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-f"),
             QString::number(page), QStringLiteral("-l"), QString::number(page),
             QStringLiteral("-singlefile"), QStringLiteral("-png"), file, prefix});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QImage(prefix + QStringLiteral(".png"));
}

int darkPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 128;
    return n;
}

// The texts of the report's page (1-based) that a printed page lacks.
QStringList missingTexts(const Document& doc, int page, const QString& printedText) {
    QStringList missing;
    for (const QString& t : pageTexts(doc, page - 1))
        if (!printedText.contains(withoutSpaces(t)))
            missing << t;
    return missing;
}

// The report's pages that a printed page holds every text of.
std::set<int> pagesMatching(const Document& doc, const QString& printedText) {
    std::set<int> found;
    for (int page = 1; page <= doc.pageCount(); ++page)
        if (missingTexts(doc, page, printedText).isEmpty())
            found.insert(page);
    return found;
}

QAction* action(QWidget& w, const QString& text) {
    for (QAction* a : w.findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

QString childNames(QWidget& w) {
    QStringList names;
    for (QWidget* c : w.findChildren<QWidget*>())
        if (!c->objectName().isEmpty())
            names << c->objectName();
    return names.join(u' ');
}

template <class T> T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QString::fromLatin1(name));
    if (!c)
        ADD_FAILURE() << "the print dialog has no " << name
                      << "; it has: " << childNames(w).toStdString();
    return c;
}

// Answers the printer setup that the preview's "Принтер…" opens, as a user
// would: `choose` sets the dialog's boxes, then its confirm button is
// pressed.
void answerPrinterSetup(PreviewWindow& w, const std::function<void(QPrintDialog&)>& choose) {
    bool answered = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        answered = true;
        choose(*dialog);
        QPushButton* ok = nullptr;
        if (auto* buttons = dialog->findChild<QDialogButtonBox*>())
            ok = buttons->button(QDialogButtonBox::Ok);
        if (ok)
            ok->click();
        else
            dialog->reject();
    });
    poll.start();
    QAction* setup = action(w, QStringLiteral("Принтер…"));
    ASSERT_NE(setup, nullptr);
    setup->trigger();
    EXPECT_TRUE(answered) << "no print dialog opened";
}

// A card statement of several pages, each line a name no other line's name
// is part of.
class PrintQueue : public ClinicDatabaseTest {
protected:
    void SetUp() override {
        if (outFolder().isEmpty() || qEnvironmentVariableIsEmpty("CUPS_SERVER"))
            GTEST_SKIP() << kNoQueue;
        ClinicDatabaseTest::SetUp();
        transaction([&] {
            card(1001, QStringLiteral("Иванов И. И."));
            for (int i = 1; i <= 200; ++i)
                adultProcedure(1001, QStringLiteral("Процедура %1").arg(i, 3, 10, QLatin1Char('0')),
                               day(1 + i % 30), 10 + i);
        });
        m_report.emplace();
        m_report->openFor(QStringLiteral("1001"));
        // The queue is the test's alone (the tests hold a lock on it), so
        // whatever is in the folder was left by an earlier run.
        for (const QString& f : QDir(outFolder()).entryList(QDir::Files))
            QFile::remove(QDir(outFolder()).filePath(f));
    }

    void TearDown() override {
        m_report.reset();
        ClinicDatabaseTest::TearDown();
    }

    std::optional<TQuickReport2> m_report;
};

TEST_F(PrintQueue, QtSeesTheQueueAsTheDefaultPrinter) {
    QStringList names;
    for (const QPrinterInfo& p : QPrinterInfo::availablePrinters())
        names << p.printerName();
    EXPECT_TRUE(names.contains(queueName())) << names.join(u' ').toStdString();
    EXPECT_EQ(QPrinterInfo::defaultPrinter().printerName(), queueName());
}

// The setup lists the queue and speaks Russian, its own words and Qt's.
TEST_F(PrintQueue, PrinterSetupListsTheQueueInRussian) {
    PreviewWindow w(m_report->layout(), *m_report->query());
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isComplete(); }, 60000));
    QStringList printers;
    QStringList texts;
    QString title;
    answerPrinterSetup(w, [&](QPrintDialog& dialog) {
        title = dialog.windowTitle();
        if (auto* box = child<QComboBox>(dialog, "printers"))
            for (int i = 0; i < box->count(); ++i)
                printers << box->itemText(i);
        for (QLabel* l : dialog.findChildren<QLabel*>())
            texts << l->text();
        for (QAbstractButton* b : dialog.findChildren<QAbstractButton*>())
            texts << b->text();
        for (QGroupBox* g : dialog.findChildren<QGroupBox*>())
            texts << g->title();
    });
    const auto has = [&](const QString& t) { return texts.contains(t); };
    EXPECT_EQ(title, "Настройка принтера");
    EXPECT_TRUE(printers.contains(queueName())) << printers.join(u' ').toStdString();
    EXPECT_TRUE(has("Применить")) << texts.join(u'|').toStdString();
    EXPECT_TRUE(has("Отмена")) << texts.join(u'|').toStdString();
    EXPECT_TRUE(has("Принтер")) << texts.join(u'|').toStdString();
    for (const char* english : {"Cancel", "Printer", "Copies:", "&Name:", "Properties"})
        EXPECT_FALSE(has(QString::fromLatin1(english))) << english;
}

struct QueueCase {
    const char* name;
    int from = 0; // with to: the pages chosen in the setup; 0: all of them
    int to = 0;
    int copies = 1;
    // The report's pages the printed file holds, in order; empty: every
    // page once, as many times as copies.
    std::vector<int> printed;
};

void PrintTo(const QueueCase& c, std::ostream* os) {
    *os << c.name;
}

class PrintingToTheQueue : public PrintQueue, public testing::WithParamInterface<QueueCase> {};

// What the user chooses in the setup reaches the queue: the pages the queue
// writes are the report's own, in the order asked, and they render.
TEST_P(PrintingToTheQueue, PrintsThePreviewsPagesAsChosen) {
    const QueueCase& c = GetParam();
    PreviewWindow w(m_report->layout(), *m_report->query());
    w.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isComplete(); }, 60000));
    const Document& doc = w.document();
    ASSERT_GE(doc.pageCount(), 3);
    std::vector<int> expected = c.printed;
    if (expected.empty())
        for (int copy = 0; copy < c.copies; ++copy)
            for (int page = 1; page <= doc.pageCount(); ++page)
                expected.push_back(page);

    answerPrinterSetup(w, [&](QPrintDialog& dialog) {
        if (auto* box = child<QComboBox>(dialog, "printers")) {
            EXPECT_EQ(box->currentText(), queueName());
        }
        if (c.from > 0) {
            auto* range = child<QRadioButton>(dialog, "printRange");
            auto* from = child<QSpinBox>(dialog, "from");
            auto* to = child<QSpinBox>(dialog, "to");
            if (range && from && to) {
                range->setChecked(true);
                from->setValue(c.from);
                to->setValue(c.to);
            }
        }
        if (auto* copies = child<QSpinBox>(dialog, "copies"))
            copies->setValue(c.copies);
        if (auto* collate = child<QCheckBox>(dialog, "collate"))
            collate->setChecked(true);
    });
    QStringList errors;
    const auto previous =
        controls::ErrorBox::setHandler([&](const QString& text) { errors << text; });
    action(w, QStringLiteral("Печать"))->trigger();
    controls::ErrorBox::setHandler(previous);
    ASSERT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();

    const QString file = waitForPrintedFile();
    ASSERT_FALSE(file.isEmpty());
    ASSERT_EQ(pdfPageCount(file), int(expected.size()));
    // A cups-pdf queue makes the PDF again from PostScript, which loses the
    // text: there only the pages and their ink are compared.
    const bool textKept = qEnvironmentVariable("PROCDESK_TEST_CUPS_DEVICE") != "cups-pdf";
    QTemporaryDir images;
    for (int i = 0; i < int(expected.size()); ++i) {
        SCOPED_TRACE(testing::Message() << "printed page " << i + 1);
        if (textKept) {
            const QString text = pdfPageText(file, i + 1);
            EXPECT_EQ(missingTexts(doc, expected[i], text), QStringList()) << text.toStdString();
            EXPECT_EQ(pagesMatching(doc, text), std::set<int>{expected[i]});
        }
        const QImage image = renderedPage(file, i + 1, images.path());
        ASSERT_FALSE(image.isNull());
        // A4 upright at 20 dpi, give or take a pixel; a page of text, not a blank one.
        EXPECT_NEAR(image.width(), 165, 2);
        EXPECT_NEAR(image.height(), 234, 2);
        EXPECT_GT(darkPixels(image), 200);
    }
}

INSTANTIATE_TEST_SUITE_P(FromThePreview, PrintingToTheQueue,
                         testing::Values(QueueCase{"WholeReport", 0, 0, 1, {}},
                                         QueueCase{"PageRange", 2, 3, 1, {2, 3}},
                                         QueueCase{"TwoCopies", 0, 0, 2, {}}),
                         [](const testing::TestParamInfo<QueueCase>& info) {
                             return std::string(info.param.name);
                         });

// ------------------------------------------------------ no printer at all

// Qt and the print library keep the printers they found for the life of the
// process: a process of its own starts without any scheduler to ask.
constexpr char kNoPrinterChild[] = "PROCDESK_TEST_NO_PRINTER_CHILD";

class NoPrinter : public ClinicDatabaseTest {};

TEST_F(NoPrinter, PrintingSaysTheDeviceIsUnavailable) {
    if (qEnvironmentVariableIsEmpty(kNoPrinterChild)) {
        QTemporaryDir dir;
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kNoPrinterChild), QStringLiteral("1"));
        // A socket nobody listens on, and no printer named anywhere else.
        env.insert(QStringLiteral("CUPS_SERVER"), dir.filePath(QStringLiteral("nobody.sock")));
        env.insert(QStringLiteral("HOME"), dir.path());
        env.remove(QStringLiteral("PRINTER"));
        env.remove(QStringLiteral("LPDEST"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--gtest_filter=NoPrinter.PrintingSaysTheDeviceIsUnavailable")});
        ASSERT_TRUE(child.waitForFinished(120000));
        const QString output = QString::fromLocal8Bit(child.readAll());
        EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
        return;
    }
    ASSERT_TRUE(QPrinterInfo::availablePrinters().isEmpty());
    transaction([&] {
        card(1001, QStringLiteral("Иванов И. И."));
        adultProcedure(1001, QStringLiteral("Массаж"), day(2), 300);
    });
    TQuickReport2 report;
    report.openFor(QStringLiteral("1001"));
    PreviewWindow w(report.layout(), *report.query());
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.isComplete(); }, 60000));
    QStringList errors;
    const auto previous =
        controls::ErrorBox::setHandler([&](const QString& text) { errors << text; });
    action(w, QStringLiteral("Печать"))->trigger();
    controls::ErrorBox::setHandler(previous);
    EXPECT_EQ(errors, QStringList{"Не удалось начать печать: устройство вывода недоступно."});
}

} // namespace
