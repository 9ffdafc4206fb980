#pragma once
#include <string>

namespace vantory {

// Full path of a file in one of the project's resources folders ("models", "pictures"):
// $VANTORY_RESOURCE_DIR/<folder> when set, else share/vantory/<folder> beside the installed
// program, else the source tree's resources/<folder>. An empty string when none holds the file.
std::string resourceFilePath(const std::string& folder, const std::string& name);

}  // namespace vantory
