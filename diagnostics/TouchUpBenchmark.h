#pragma once
#include <string>

namespace vantory {

// "--touch-up-bench": times canvas composition with and without touch-up, face detection and a
// sustained 30 fps load. "--touch-up-still": touches up one picture file and writes the input and
// the result side by side as PNG (`strongest` when "--max" is among the arguments).
namespace TouchUpBenchmark {

int run();
int still(const std::string& inputPath, const std::string& outputPath, bool strongest = false);

}  // namespace TouchUpBenchmark

}  // namespace vantory
