/*
 * Finds model files by name through the general resource lookup.
 */
#include "platform/vision/ModelFiles.h"

#include "platform/core/ResourceFiles.h"

namespace vantory {

std::string modelFilePath(const std::string& name) { return resourceFilePath("models", name); }

}  // namespace vantory
