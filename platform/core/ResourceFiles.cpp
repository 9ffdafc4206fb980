/*
 * Finds a resource file by building an ordered list of candidate folders from the environment, the
 * executable's place and the build's paths, then returning the first that holds a regular file of
 * that name.
 */
#include "platform/core/ResourceFiles.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace vantory {

namespace fs = std::filesystem;

namespace {

fs::path executableDirectory() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // An empty path on failure makes resourceFolders leave out both places that depend on the
    // executable.
    return ec ? fs::path() : exe.parent_path();
}

// The build names the checkout and its own folder, since __FILE__ is relative when a compiler
// cache rewrites paths.
#ifdef VANTORY_CHECKOUT_DIR
constexpr const char* kCheckoutDir = VANTORY_CHECKOUT_DIR;
#else
constexpr const char* kCheckoutDir = "";
#endif
#ifdef VANTORY_BUILD_DIR
constexpr const char* kBuildDir = VANTORY_BUILD_DIR;
#else
constexpr const char* kBuildDir = "";
#endif

bool isInside(const fs::path& path, const fs::path& folder) {
    std::error_code ec;
    // Resolves symlinks and dot segments in both paths, so that two spellings of one folder
    // compare alike.
    const fs::path base = fs::weakly_canonical(folder, ec);
    if (ec) return false;
    const fs::path inside = fs::weakly_canonical(path, ec).lexically_relative(base);
    // Compares whole components, not text: against /src/build, /src/build2 becomes ../build2 and
    // is outside, while /src/build/bin becomes bin and is inside. The folder itself becomes "."
    // and counts as inside.
    return !ec && !inside.empty() && *inside.begin() != "..";
}

}  // namespace

std::vector<std::string> resourceFolders(const std::string& folder, const std::string& overrideDir,
                                         const std::string& executableDir, const std::string& buildDir,
                                         const std::string& checkoutDir) {
    std::vector<std::string> folders;
    if (!overrideDir.empty()) folders.push_back((fs::path(overrideDir) / folder).string());
    // A program in /usr/bin looks in /usr/share/vantory/models for the folder "models".
    if (!executableDir.empty()) folders.push_back((fs::path(executableDir).parent_path() / "share/vantory" / folder).string());
    // Development builds and tests, run from the build folder, read the checkout they were built
    // from.
    if (!checkoutDir.empty() && !buildDir.empty() && !executableDir.empty() && isInside(executableDir, buildDir))
        folders.push_back((fs::path(checkoutDir) / "resources" / folder).string());
    return folders;
}

std::string resourceFilePath(const std::string& folder, const std::string& name) {
    // getenv gives null for an unset variable, from which a std::string must not be built, hence
    // the test below.
    const char* dir = std::getenv("VANTORY_RESOURCE_DIR");
    for (const std::string& place :
         resourceFolders(folder, dir ? dir : "", executableDirectory().string(), kBuildDir, kCheckoutDir)) {
        std::error_code ec;
        fs::path candidate = fs::path(place) / name;
        // The error_code overload reports a missing or unreadable path as false instead of
        // throwing, so the search goes on to the next folder.
        if (fs::is_regular_file(candidate, ec)) return candidate.string();
    }
    return {};
}

}  // namespace vantory
