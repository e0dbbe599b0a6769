#pragma once

#include "support/typing.h"
#include "support/qt_printers.h"

#include "support/clinic_fixture.h"

#include "controls/confirm.h"
#include "controls/error_box.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <ostream>

class QWidget;

// The program's single instances over a small clinic database of their own:
// the price list
//   1 "Массаж"  300 / 200  p
//   2 "Ванна"   150 / 100  p
//   3 "Осмотр"  100 /  90  y
// one card 1024 and one adult assignment of "Массаж" at 300 on 10.11.2009.
// The alias "tarnex" names the file while the test runs; errors the program
// would show in its box are collected in m_errors.
class PriceListWindows : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A connection of the test's own, like another program's.
    data::Database& db() { return m_clinic.db(); }
    // One stored value as text ("" for NULL, "<no row>" when there is none).
    QString scalar(const QString& sql);
    QString price(const QString& name, const QString& column = QStringLiteral("Cena_v"));
    int priceRows();

    // Shows a window as the user meets it: visible, active, focus inside.
    static void showActive(QWidget* window);

    ClinicFixture m_clinic;
    QStringList m_errors;

private:
    controls::ErrorBox::Handler m_oldErrorHandler;
};

// Answers "Delete record?" without a modal box and remembers the question.
class ConfirmAnswer {
public:
    explicit ConfirmAnswer(bool ok);
    ~ConfirmAnswer();
    const QStringList& asked() const { return m_asked; }

private:
    controls::DeleteConfirmation::Handler m_old;
    QStringList m_asked;
};

void pressKey(QWidget* fallback, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

