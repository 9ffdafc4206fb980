#pragma once
#include <string_view>

namespace vantory {

// Stops the process with a message on standard error: for broken invariants (a self-sync, a
// callback off the main thread), never for user-facing failures.
[[noreturn]] void fatalError(std::string_view message);

}  // namespace vantory
