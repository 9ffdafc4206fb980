#pragma once
#include <QImage>
#include <string>

namespace vantory {

// The application's icon: one drawing, made into the window's and the header's pictures here
// and into the icon files installed for the desktop (PNG sizes and an SVG) at build time.
namespace AppIcon {

// The icon at `size` × `size` pixels, on a transparent background.
QImage image(int size);
// The same drawing as an SVG document.
std::string svg();
// The name the desktop entry and the icon theme know it by.
inline constexpr const char* kName = "vantory";
// The PNG sizes installed in the hicolor theme.
inline constexpr int kInstalledSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

}  // namespace AppIcon

}  // namespace vantory
