#include "platform/core/ResourceFiles.h"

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

// Development builds and tests find the resources in the checkout they were built from. The build
// names it, since __FILE__ is relative when a compiler cache rewrites paths.
fs::path sourceTree() {
#ifdef VANTORY_CHECKOUT_DIR
    return fs::path(VANTORY_CHECKOUT_DIR);
#else
    return {};
#endif
}

}  // namespace

std::string resourceFilePath(const std::string& folder, const std::string& name) {
    std::vector<fs::path> folders;
    if (const char* dir = std::getenv("VANTORY_RESOURCE_DIR"); dir && *dir) folders.push_back(fs::path(dir) / folder);
    if (fs::path exe = executableDirectory(); !exe.empty()) folders.push_back(exe.parent_path() / "share/vantory" / folder);
    if (fs::path top = sourceTree(); !top.empty()) folders.push_back(top / "resources" / folder);
    for (const fs::path& place : folders) {
        std::error_code ec;
        fs::path candidate = place / name;
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

}  // namespace vantory
