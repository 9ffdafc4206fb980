#pragma once
#include <QApplication>

namespace vantory::test {

// One QApplication for the widget tests of this binary (offscreen in the test environment).
inline void ensureApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "test_app_ui";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

}  // namespace vantory::test
