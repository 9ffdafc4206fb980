#pragma once
#include <QIcon>
#include <QString>

namespace vantory {

// Icons from the desktop's theme through a chain of names, then small ones drawn here, so every
// button has a picture on a desktop without a theme too.
namespace Icons {

// `symbol` is the name the window code asks for ("mic.fill", "chevron.down", ...).
QIcon symbol(const QString& symbol);
// The red camera badge of the header and the window.
QIcon applicationIcon();
// Whether `symbol` came from the theme (tests and reports).
bool fromTheme(const QString& symbol);

}  // namespace Icons

}  // namespace vantory
