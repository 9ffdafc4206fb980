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

    RecordingCardRoom(RecordingCardView& card, RecordingsFolder& folder, FileActions& files,
                      std::function<void(const std::string&)> setStatus, QWidget* playerParent);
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

private:
    void closePlayer();

    RecordingCardView& card_;
    RecordingsFolder& folder_;
    FileActions& files_;
    std::function<void(const std::string&)> setStatus_;
    QPointer<QWidget> playerParent_;
    QPointer<PlayerWindow> player_;
    PosterFrameLoader posters_;
    std::optional<Presented> presented_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

}  // namespace vantory
