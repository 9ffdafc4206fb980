#pragma once
#include <QApplication>

namespace vantory::testing {

// One Qt application for the in-process report tests.
inline QApplication& reportTestApplication() {
    if (!QApplication::instance()) {
        static int argc = 1;
        static char name[] = "test_reports";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    return *qApp;
}

}  // namespace vantory::testing
