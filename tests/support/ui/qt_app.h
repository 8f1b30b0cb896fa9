// The one QApplication of a window test process, set up the same way for
// every test so layouts and focus are reproducible: offscreen platform,
// software scene graph, Fusion style, DejaVu Sans at 12 px, English, the
// accessibility bridge on (so QAccessible walks see what a screen reader sees).
//
//   TEST(MainWindowFacade, ...) {
//     tarvik::test::qt_app();          // first call builds it; later calls return it
//     tarvik::MainWindow w;
//     ...
//   }
//
// It is never destroyed: it lives until the process ends. Views are loaded
// with tests/support/ui/view_harness.h.
#pragma once

#include <QApplication>

namespace tarvik::test {

QApplication& qt_app();

}  // namespace tarvik::test

#include <QString>
#include <ostream>

// gtest prints a QString as its text.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
