#pragma once
#include <functional>

namespace vantory {

// Splits rows [0, rows) into bands and runs them on a small shared pool of worker threads; the
// calling thread takes part and returns when every band is done. Calls from inside a band run
// inline, so nested work never waits for workers that are busy with its own parent.
class ParallelBands {
public:
    using Body = std::function<void(int begin, int end)>;
    // minRowsPerBand keeps small jobs on one thread, where handing out work costs more than it saves.
    static void run(int rows, const Body& body, int minRowsPerBand = 16);
    static int threadCount();
};

}  // namespace vantory
