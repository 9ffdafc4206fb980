/*
 * Checks the ordered list of folders searched for a resource, worked out from path strings alone:
 * an override first, then the share folder beside the program's own folder, then the checkout when
 * the program runs from the build tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/ResourceFiles.h"

namespace vantory {
namespace {

// Where the models are looked for: a copy run from the build folder may read the checkout, an
// installed copy only its own prefix.
TEST(ResourceFolders, OnlyAProgramInItsBuildFolderReadsTheCheckout) {
    struct Case {
        const char* name;
        const char* overrideDir;
        const char* executableDir;
        std::vector<std::string> expected;
    };
    const char* build = "/src/vantory/build";
    const char* checkout = "/src/vantory";
    // The share folder hangs off the parent of the executable's folder:
    // /src/vantory/build/tests/app gives /src/vantory/build/tests/share/vantory/models. The
    // build-other row guards the match against the build folder, which has to end at a path
    // separator; a bare prefix test would take build-other for build.
    const Case cases[] = {
        {"the build's program", "", "/src/vantory/build",
         {"/src/vantory/share/vantory/models", "/src/vantory/resources/models"}},
        {"a test deeper in the build", "", "/src/vantory/build/tests/app",
         {"/src/vantory/build/tests/share/vantory/models", "/src/vantory/resources/models"}},
        {"installed", "", "/usr/bin", {"/usr/share/vantory/models"}},
        {"installed under the checkout", "", "/src/vantory/stage/bin", {"/src/vantory/stage/share/vantory/models"}},
        {"a folder named like the build", "", "/src/vantory/build-other/bin",
         {"/src/vantory/build-other/share/vantory/models"}},
        {"the override first", "/tmp/res", "/opt/v/bin", {"/tmp/res/models", "/opt/v/share/vantory/models"}},
        {"no executable known", "", "", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(resourceFolders("models", c.overrideDir, c.executableDir, build, checkout), c.expected) << c.name;
    }
    EXPECT_EQ(resourceFolders("models", "", "/src/vantory/build", "", checkout),
              std::vector<std::string>{"/src/vantory/share/vantory/models"})
        << "a build that does not name its folder reads no checkout";
}

}  // namespace
}  // namespace vantory
