// The onboarding variant in process, with the setup window given or missing.
#include <gtest/gtest.h>

#include <QVBoxLayout>
#include <QLabel>
#include <filesystem>
#include <sstream>

#include "app/rooms/AppDelegate.h"
#include "reports/LayoutReport.h"
#include "tests/reports/ReportTestApplication.h"

namespace vantory {
namespace {

namespace fs = std::filesystem;

TEST(LayoutReportOnboarding, AMissingWindowOrAnUnwritablePictureFailsWithALine) {
    testing::reportTestApplication();
    // The process number keeps test runs that go on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("vantory-onboarding-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::vector<std::string> args = {"vantory", "--layout-report", (dir / "setup.png").string(), "--onboarding"};
    AppDelegate delegate(args);

    // Belongs to the test and lives on its stack. The factory below only lends its address, and
    // two of the cases use the same window.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel("Camera"));
    layout->addWidget(new QLabel("Microphone"));

    struct Case {
        bool hasWindow;
        fs::path output;
        int status;
        std::string err;
    };
    // One row without a window, one with a folder that does not exist, and one that succeeds. Only
    // the last may leave a picture behind.
    const Case cases[] = {
        {false, dir / "a.png", 1, "LAYOUT_REPORT_FAILED: the permission setup window has no content view.\n"},
        {true, dir / "missing" / "b.png", 1, "LAYOUT_REPORT_FAILED: could not write the picture "},
        {true, dir / "c.png", 0, ""},
    };
    for (const Case& c : cases) {
        LayoutReportSources sources;
        // Stands in for the real setup window. It captures by reference, so it may be called only
        // while this pass of the loop runs.
        sources.makeOnboardingWindow = [&]() -> QWidget* { return c.hasWindow ? &window : nullptr; };
        std::ostringstream out, err;
        // The picture path is passed here separately from args, so each case can have its own
        // while args stays the same. Both streams are strings, so the lines can be checked without
        // starting a process.
        const int status = writeLayoutReport(delegate, args, c.output.string(), false, false, sources, out, err);
        EXPECT_EQ(status, c.status) << c.output;
        EXPECT_EQ(err.str().rfind(c.err, 0), 0u) << err.str();
        if (c.status == 0) {
            EXPECT_EQ(out.str().rfind("ONBOARDING_REPORT size=(", 0), 0u) << out.str();
            EXPECT_NE(out.str().find(" ambiguous=false\n"), std::string::npos) << out.str();
            EXPECT_TRUE(fs::exists(c.output));
        } else {
            EXPECT_FALSE(fs::exists(c.output));
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace vantory
