#pragma once
#include <functional>
#include <optional>
#include <string>

#include "engine/FrameCompositor.h"
#include "engine/VideoRecordingFormat.h"

namespace vantory {

// The "--self-test" command: checks the composition recipes, placement and geometry rules, the
// encoder's colours, pausing, the audio mixer and touch-up on synthetic input, then writes a
// portrait test movie with a tone, reads it back and prints one result line.
struct WriterSelfTest {
    // The engine recipes the picture checks compose with. Tests replace one to prove that its
    // check sees the fault; the command always runs the engine's own.
    struct Recipes {
        std::function<Image(const Image&, int, int, double)> cameraOnlyCanvas = FrameCompositor::cameraOnlyCanvas;
        std::function<Image(const Image&, int, int, ScreenLayoutMode, ScreenVerticalAlignment, Point, Color)>
            screenCanvas = FrameCompositor::screenCanvas;
        std::function<Image(const Image&, const std::optional<CameraLayer>&, int, int, const CameraPlacementSettings&)>
            screenModeCanvas = FrameCompositor::screenModeCanvas;
    };

    // Returns the exit status: 0 when everything held, 1 otherwise. The output path is replaced
    // only when it names a regular file; anything else there is refused and left alone.
    static int run(const std::string& outputPath, VideoRecordingFormat format);
    static int run(const std::string& outputPath, VideoRecordingFormat format, const Recipes& recipes);
};

}  // namespace vantory
