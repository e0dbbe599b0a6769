/*
 * Fills the clinic database before the program's instances exist, sends the program's error box
 * and delete question to the test, and reads stored values back through the test's own connection.
 * SetUp adds the rows and installs the error handler before createInstances, so the instances open
 * over these rows and every error they report lands in m_errors. TearDown destroys the instances
 * before restoring the previous handler. ConfirmAnswer swaps the delete-confirmation handler for
 * its own lifetime and restores the previous one when destroyed.
 */
#include "pricelist_fixture.h"

#include "app/instances.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>

void PriceListWindows::SetUp() {
    using data::Value;
    m_clinic.addPrice(1, QStringLiteral("Массаж"), Value::real(300), Value::real(200),
                      QStringLiteral("p"));
    m_clinic.addPrice(2, QStringLiteral("Ванна"), Value::real(150), Value::real(100),
                      QStringLiteral("p"));
    m_clinic.addPrice(3, QStringLiteral("Осмотр"), Value::real(100), Value::real(90),
                      QStringLiteral("y"));
    m_clinic.addChildrenItem(QStringLiteral("Массаж"));
    m_clinic.addCard(1024, QStringLiteral("Иванов И. И."));
    m_clinic.addAssignment(1024, QStringLiteral("Массаж"), QDate(2009, 11, 10), Value::real(300),
                           Value(), QStringLiteral("p"));
    // setHandler returns the handler it replaces, which is kept so TearDown can restore it.
    m_oldErrorHandler =
        controls::ErrorBox::setHandler([this](const QString& text) { m_errors << text; });
    app::createInstances();
}

void PriceListWindows::TearDown() {
    app::destroyInstances();
    controls::ErrorBox::setHandler(std::move(m_oldErrorHandler));
}

QString PriceListWindows::scalar(const QString& sql) {
    data::Statement s(db(), sql);
    // Only the first row's first column is read. A query with no rows gives "<no row>", kept apart
    // from the empty text of a NULL.
    return s.step() ? s.rawColumn(0).toText() : QStringLiteral("<no row>");
}

QString PriceListWindows::price(const QString& name, const QString& column) {
    // The column and name are put straight into the SQL text, so the default reads the adult price
    // of the named row.
    return scalar(QStringLiteral("SELECT %1 FROM proc WHERE Naim = '%2'").arg(column, name));
}

int PriceListWindows::priceRows() {
    return scalar(QStringLiteral("SELECT count(*) FROM proc")).toInt();
}

void PriceListWindows::showActive(QWidget* window) {
    window->show();
    window->activateWindow();
    // Waits until the window manager reports the window active, and fails the calling test
    // otherwise.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
}

ConfirmAnswer::ConfirmAnswer(bool ok) {
    m_old = controls::DeleteConfirmation::setHandler(
        [this, ok](const QString& caption, const QString& text) {
            m_asked << caption + QLatin1Char('|') + text;
            return ok;
        });
}

ConfirmAnswer::~ConfirmAnswer() {
    controls::DeleteConfirmation::setHandler(std::move(m_old));
}

void pressKey(QWidget* fallback, int key, Qt::KeyboardModifiers modifiers) {
    // Keys go to whatever has focus, such as a cell's open editor, and fall back to the given
    // widget when nothing does.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : fallback;
    QTest::keyClick(target, Qt::Key(key), modifiers);
}

