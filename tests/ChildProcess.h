#pragma once
// Reading what a forked child reports through a pipe.
#include <string>
#include <unistd.h>

namespace vantory::testing {

// Everything until the writer closes its end; closes `fd`.
inline std::string readToEnd(int fd) {
    std::string text;
    char buf[512];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
    close(fd);
    return text;
}

}  // namespace vantory::testing
