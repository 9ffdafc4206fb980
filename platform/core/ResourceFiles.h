#pragma once
#include <string>
#include <vector>

namespace vantory {

// Full path of a file in one of the project's resources folders ("models", "pictures"):
// $VANTORY_RESOURCE_DIR/<folder> when set, else share/vantory/<folder> beside the installed
// program, else, for a program run from its build folder, the source tree's resources/<folder>.
// An empty string when none holds the file.
std::string resourceFilePath(const std::string& folder, const std::string& name);

// The folders `resourceFilePath` tries, best first. An installed copy (its executable outside
// `buildDir`) never looks in `checkoutDir`: it finds everything under its own prefix. Empty
// arguments are left out.
std::vector<std::string> resourceFolders(const std::string& folder, const std::string& overrideDir,
                                         const std::string& executableDir, const std::string& buildDir,
                                         const std::string& checkoutDir);

}  // namespace vantory
