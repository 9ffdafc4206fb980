#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/RecordingsFolder.h"
#include "platform/core/Result.h"
#include "platform/core/UserDefaults.h"

namespace vantory {

// "--save-flow-check": take files through the recordings folder's whole life cycle in a scratch
// settings suite: naming, a written clip and its poster frame, a bookmarked chosen folder found
// again, renames (with the names that must be refused) and the Trash.
namespace SaveFlowCheck {

// What the check does with files and folders; tests replace one to reach a failure.
struct Services {
    std::string suiteName = "com.vantory.save-flow-check";
    std::function<std::unique_ptr<RecordingsFolder>(UserDefaults&)> openFolder;
    std::function<Result<RecordingsFolder::Destination>(RecordingsFolder&, const std::string&)> nextDestination;
    std::function<Status(const std::string&)> writeClip;
    std::function<bool(const std::string&)> posterFrameLoads;
    std::function<Result<std::string>(const std::string&, const std::string&)> rename;
    std::function<Result<std::optional<std::string>>(const std::string&)> moveToTrash;
    static Services standard();
};

// 0 on success, 1 on failure; the result line goes to standard output.
int32_t run();
int32_t run(const Services& services);

// 30 frames of 320 x 240 at 30 fps, H.264; frame i has every byte i × 8.
Status writeClip(const std::string& path);
// An image of the movie's first instant within 10 seconds.
bool posterFrameLoads(const std::string& path);

}  // namespace SaveFlowCheck

}  // namespace vantory
