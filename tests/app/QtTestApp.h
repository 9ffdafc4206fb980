#pragma once
#include <QApplication>
#include <QTextDocument>

namespace vantory::test {

// One QApplication for the whole test binary (offscreen unless the environment says otherwise).
inline void ensureQApplication() {
    if (QApplication::instance()) return;
    static int argc = 1;
    static char name[] = "vantory-tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// What a tooltip shows: Qt renders it as rich text when it looks like markup, else as it stands.
inline QString shownToolTip(const QString& tip) {
    if (!Qt::mightBeRichText(tip)) return tip;
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

}  // namespace vantory::test
