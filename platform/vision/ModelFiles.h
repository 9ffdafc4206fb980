#pragma once
#include <string>

namespace vantory {

// Full path of a file in the project's resources/models folder: $VANTORY_RESOURCE_DIR/models
// when set, else share/vantory/models beside the installed program, else the source tree's.
// An empty string when none holds the file.
std::string modelFilePath(const std::string& name);

}  // namespace vantory
