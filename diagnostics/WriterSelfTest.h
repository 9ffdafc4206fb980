#pragma once
#include <string>

#include "engine/VideoRecordingFormat.h"

namespace vantory {

// The "--self-test" command: writes a short test movie through the recorder's own engine
// functions, reads it back and checks it. Returns the exit status.
struct WriterSelfTest {
    static int run(const std::string& outputPath, VideoRecordingFormat format);
};

}  // namespace vantory
