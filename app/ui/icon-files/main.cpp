// Writes the application icon into a hicolor theme folder for installing: the SVG and every PNG
// size, all from the drawing the program shows.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/ui/AppIcon.h"

// Returns 2 for a wrong argument count, 1 at the first file that cannot be written and 0 when all
// are written. Files written before a failure stay in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s THEME_FOLDER\n", argv[0]);
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path theme = argv[1];
    const std::string file = std::string(vantory::AppIcon::kName);
    // Folder errors are collected but not checked: a folder that could not be made shows up when
    // the file in it fails to write.
    std::error_code ec;
    const fs::path scalable = theme / "scalable/apps";
    fs::create_directories(scalable, ec);
    std::ofstream svg(scalable / (file + ".svg"), std::ios::binary | std::ios::trunc);
    svg << vantory::AppIcon::svg();
    // Closing flushes what is still buffered, so the check has to come after it to catch a late
    // write error.
    svg.close();
    if (!svg) {
        std::fprintf(stderr, "cannot write %s\n", (scalable / (file + ".svg")).c_str());
        return 1;
    }
    for (int size : vantory::AppIcon::kInstalledSizes) {
        const fs::path folder = theme / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        fs::create_directories(folder, ec);
        const fs::path png = folder / (file + ".png");
        if (!vantory::AppIcon::image(size).save(QString::fromStdString(png.string()), "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", png.c_str());
            return 1;
        }
    }
    return 0;
}
