#include "platform/vision/ModelFiles.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace vantory {

namespace fs = std::filesystem;

namespace {

fs::path executableDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

// This file lives at <top>/platform/vision/ModelFiles.cpp; development builds and tests find the
// models in the checkout they were built from.
fs::path sourceTree() {
    fs::path here(__FILE__);
    return here.is_absolute() ? here.parent_path().parent_path().parent_path() : fs::path();
}

}  // namespace

std::string modelFilePath(const std::string& name) {
    std::vector<fs::path> folders;
    if (const char* dir = std::getenv("VANTORY_RESOURCE_DIR"); dir && *dir) folders.push_back(fs::path(dir) / "models");
    if (fs::path exe = executableDirectory(); !exe.empty()) folders.push_back(exe.parent_path() / "share/vantory/models");
    if (fs::path top = sourceTree(); !top.empty()) folders.push_back(top / "resources/models");
    for (const fs::path& folder : folders) {
        std::error_code ec;
        fs::path candidate = folder / name;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

}  // namespace vantory
