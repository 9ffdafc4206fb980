#pragma once
#include <string>

namespace vantory {

// Whether `candidate` is a later version than `current`: dot-separated whole numbers compared
// position by position, a missing or non-numeric part counting as 0 ("1.2.3-beta" is 1.2.0,
// "1..2" is 1.2, "1.2" equals "1.2.0").
bool isVersionNewer(const std::string& candidate, const std::string& current);

}  // namespace vantory
