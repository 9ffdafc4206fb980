/*
 * Puts a test clock and a main queue in place for the whole process, builds a recorder on them,
 * and offers links whose callbacks log to or answer from public fields that a test can read and
 * set. Because the clock and queue are global, one rig must be gone before the next is made.
 */
#pragma once
// A recorder on a hand-pumped main queue with a QApplication, and a shell stand-in that records
// what the rooms ask of it.
#include "engine/Recorder.h"

#include <QApplication>
#include <string>
#include <vector>

#include "app/rooms/CompositionLinks.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/core/UserDefaults.h"
#include "tests/app/QtTestApp.h"
#include "tests/platform/core/TempFolder.h"

namespace vantory::test {

struct RoomRig {
    std::shared_ptr<TestClock> clock = std::make_shared<TestClock>(1000.0);
    std::shared_ptr<ManualMainQueue> main = std::make_shared<ManualMainQueue>();
    TempFolder folder;
    std::unique_ptr<UserDefaults> defaults;
    std::shared_ptr<Recorder> recorder;

    TakeFlags flags;
    bool sessionReady = true;
    bool screenReady = false;
    std::vector<std::string> statuses;
    int clockUpdates = 0;
    int availabilityUpdates = 0;

    RoomRig() {
        ensureQApplication();
        HostClock::installForTesting(clock);
        // Clock and queue are installed before the recorder is created, so it never starts on the
        // real ones.
        MainQueue::install(main);
        defaults = std::make_unique<UserDefaults>(folder.path);
        recorder = Recorder::create(false);
    }
    ~RoomRig() {
        // Waits for the capture queue, then runs what it posted, while the recorder and the main
        // queue both still exist.
        recorder->isRecording();
        main->runUntilIdle();
        recorder.reset();
        HostClock::installForTesting(nullptr);
        MainQueue::install(nullptr);
    }
    // The callbacks capture this rig, so rooms that hold them must be destroyed before it.
    CompositionLinks links() {
        CompositionLinks l;
        l.showStatus = [this](const std::string& s) { statuses.push_back(s); };
        l.takeFlags = [this] { return flags; };
        l.updateRecordingClock = [this] { ++clockUpdates; };
        l.updateAvailability = [this] { ++availabilityUpdates; };
        l.cameraSessionReady = [this] { return sessionReady; };
        l.screenSourceReady = [this] { return screenReady; };
        return l;
    }
    std::string lastStatus() const { return statuses.empty() ? "" : statuses.back(); }
};

}  // namespace vantory::test
