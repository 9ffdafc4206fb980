#pragma once
#include <functional>
#include <memory>
#include <string>

#include "app/rooms/QualityCheckRoom.h"
#include "app/rooms/RecordingCardRoom.h"
#include "app/rooms/SoundLossRoom.h"
#include "app/rooms/TakeRoom.h"
#include "app/services/FileActions.h"

namespace vantory {

class AppDelegate;
class RecordingCardView;

// Joins the take, quality-check and card rooms to the main window and the engine: the record
// and pause buttons, the window's controls behind the rooms' view, the shell's devices behind
// their environment, the recorder's take that ends by itself, the record rule of a take that is
// starting or saving, the sentences of a sound source that stops and comes back, and the finish
// of a take before the program quits. Made on the main
// thread once the recorder exists; lives as long as the delegate.
class TakeWiring {
public:
    TakeWiring(AppDelegate& delegate, RecordingCardView& card);
    ~TakeWiring();

    // Once the window is built: the buttons, the card's callbacks and the window's close.
    void windowBuilt();

    TakeRoom& take() { return *take_; }
    QualityCheckRoom& qualityCheck() { return *qualityCheck_; }
    RecordingCardRoom& card() { return *card_; }
    TakeView& view() { return *view_; }

    // Quitting: a take still recording is finished, waiting at most 15 s.
    bool finishTakeBeforeQuit(double timeoutSeconds = 15);
    // The main window is closing: the take is finished, the player closed, and the application
    // asked to quit.
    void mainWindowClosing();

private:
    AppDelegate& delegate_;
    std::unique_ptr<TakeRecorder> recorder_;
    std::unique_ptr<TakeView> view_;
    std::unique_ptr<TakeEnvironment> environment_;
    std::unique_ptr<TakeTeleprompter> teleprompter_;
    DesktopFileActions files_;
    std::unique_ptr<RecordingCardRoom> card_;
    std::unique_ptr<TakeRoom> take_;
    std::unique_ptr<QualityCheckRoom> qualityCheck_;
    std::unique_ptr<SoundLossRoom> soundLoss_;
    std::unique_ptr<QObject> closeFilter_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace vantory
