/*
 * Writes the message straight to the descriptor, with no stdio buffer that abort could lose, then
 * raises SIGABRT.
 */
#include "platform/core/Fatal.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace vantory {

void fatalError(std::string_view message) {
    std::string line = "vantory: fatal: " + std::string(message) + "\n";
    ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
    (void)ignored;
    std::abort();
}

}  // namespace vantory
