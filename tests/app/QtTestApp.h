#pragma once
#include <QApplication>

namespace vantory::test {

// One QApplication for the whole test binary (offscreen unless the environment says otherwise).
inline void ensureQApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "vantory-tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

}  // namespace vantory::test
