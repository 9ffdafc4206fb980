#pragma once
#include <string>

namespace vantory {

// Full path of a file in the project's resources/models folder (resourceFilePath); an empty
// string when none holds the file.
std::string modelFilePath(const std::string& name);

}  // namespace vantory
