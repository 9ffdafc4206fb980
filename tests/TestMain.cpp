#include <gtest/gtest.h>

#include <clocale>

#include "platform/core/ResultLine.h"
#ifdef VANTORY_SERIAL_OPENCV
#include <opencv2/core/utility.hpp>
#endif

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C");
#ifdef VANTORY_SERIAL_OPENCV
    // OpenCV's loops run on TBB, whose locking ThreadSanitizer cannot see: run them on the
    // calling thread so that every report is about our own code.
    cv::setNumThreads(0);
#endif
    ::testing::InitGoogleTest(&argc, argv);
    // Death tests fork; "threadsafe" re-executes the binary so queues with threads behave.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Ended like the application ends: a library's exit handler would otherwise abort a passed
    // run now and then.
    vantory::endProcess(RUN_ALL_TESTS());
}
