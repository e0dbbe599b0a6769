#pragma once

#include <QString>

#include <exception>

namespace app {

// The text of the box that ends a failed start-up:
// "Exception <class> in module <program> at <address>.\r\n<message>[.]\r\n"
QString startupErrorText(const std::exception& error, const QString& module);

// Shows the "Application Error" box for a start-up failure (on a headless
// platform the text goes to the error stream instead).
void showStartupError(const std::exception& error, const QString& module);

} // namespace app
