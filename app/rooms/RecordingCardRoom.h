#pragma once
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/FileActions.h"
#include "app/ui/PlayerWindow.h"
#include "app/services/PosterFrameLoader.h"
#include "engine/RecordingsFolder.h"
#include "platform/core/Result.h"

class QWidget;

namespace vantory {

class RecordingCardView;

// The card of the last saved take and what its buttons do: play, rename, reveal, discard to the
// Trash and dismiss. Created, run and destroyed on the main thread, with the window it serves.
class RecordingCardRoom {
public:
    struct Presented {
        std::string url;
        RecordingsFolder::AccessRef folder;  // kept so the folder stays reachable while shown
    };

    // The window the player belongs to (it opens beside it and closes with it) and the button
    // it must leave in sight.
    struct PlayerHost {
        QWidget* window = nullptr;
        QWidget* keepClear = nullptr;
    };

    RecordingCardRoom(RecordingCardView& card, RecordingsFolder& folder, FileActions& files,
                      std::function<void(const std::string&)> setStatus, std::function<PlayerHost()> playerHost);
    ~RecordingCardRoom();

    // A take that starts or is starting keeps the card for itself.
    std::function<bool()> isTakeBusy;
    // Record may be possible again once a take is discarded.
    std::function<void()> onRecordAvailabilityChanged;

    // Installs the card's callbacks; once, when the window is built.
    void wire();
    void presentRecordingCard(const std::string& url, const std::string& length, RecordingsFolder::AccessRef folder);
    // A new take: the player closes, the card hides and the take shown is forgotten.
    void clearForNewTake();

    void play();
    Result<std::string> renamePresentedRecording(const std::string& name);
    void showInFiles();
    void discardPresentedRecording();
    void dismiss();

    const std::optional<Presented>& presented() const { return presented_; }
    PlayerWindow* player() const { return player_; }  // null until Play is first pressed
    // Stops playing and closes the player, which lets go of the file.
    void closePlayer();

private:
    RecordingCardView& card_;
    RecordingsFolder& folder_;
    FileActions& files_;
    std::function<void(const std::string&)> setStatus_;
    std::function<PlayerHost()> playerHost_;
    QPointer<PlayerWindow> player_;
    PosterFrameLoader posters_;
    std::optional<Presented> presented_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace vantory
