/*
 * Keeps one saved take on the card from presentation until it is dismissed, discarded or replaced,
 * and turns the card's buttons into work on its file. The card's signals reach the methods through
 * the callbacks set in wire(), and the methods share presented_: with it empty, play, rename,
 * reveal and discard do nothing to a file. Rename writes the new path back into presented_, so a
 * later play or discard finds the file under its new name. The player is made on the first play
 * and reused after that. Results and failures are told through setStatus_.
 */
#include "app/rooms/RecordingCardRoom.h"

#include <cerrno>
#include <filesystem>

#include "app/logic/TakeTexts.h"
#include "app/ui/PlayerWindow.h"
#include "app/ui/RecordingCardView.h"
#include "platform/core/MainQueue.h"

namespace vantory {

namespace fs = std::filesystem;

namespace {
std::string lastComponent(const std::string& path) { return fs::path(path).filename().string(); }
// Gives a rename without a presented take the same Result shape as a failed one; ENOENT is the
// system's code for a missing file.
Error noSuchFile() { return Error("The file doesn\u2019t exist.", ENOENT); }
}  // namespace

RecordingCardRoom::RecordingCardRoom(RecordingCardView& card, RecordingsFolder& folder, FileActions& files,
                                     std::function<void(const std::string&)> setStatus,
                                     std::function<PlayerHost()> playerHost)
    : card_(card), folder_(folder), files_(files), setStatus_(std::move(setStatus)), playerHost_(std::move(playerHost)) {}

RecordingCardRoom::~RecordingCardRoom() {
    // The player may already have gone with its parent window; the QPointer is null then, so it is
    // not deleted twice.
    if (player_) delete player_.data();
}

void RecordingCardRoom::wire() {
    requireMainThread("RecordingCardRoom::wire");
    // The callbacks hold only a weak reference to life_, so one that fires after the room is
    // destroyed finds nothing to lock and returns before touching this.
    std::weak_ptr<int> alive = life_;
    card_.onPlay = [this, alive] {
        if (alive.lock()) play();
    };
    // An empty answer covers both a vanished room and a failed rename; the reason for a failure
    // goes to the status line from renamePresentedRecording.
    card_.onRename = [this, alive](const QString& name) -> std::optional<QString> {
        if (!alive.lock()) return std::nullopt;
        auto renamed = renamePresentedRecording(name.toStdString());
        if (!renamed) return std::nullopt;
        return QString::fromStdString(*renamed);
    };
    card_.onShowInFinder = [this, alive] {
        if (alive.lock()) showInFiles();
    };
    card_.onDiscard = [this, alive] {
        if (alive.lock()) discardPresentedRecording();
    };
    card_.onDismiss = [this, alive] {
        if (alive.lock()) dismiss();
    };
    // The poster arrives later, when the view may be gone, so the view is held by a QPointer of
    // its own. The generation goes back unchanged with the image, which ties the frame to the
    // request it answers.
    QPointer<RecordingCardView> card(&card_);
    card_.onPosterWanted = [this, alive, card](const QString& path, qint64 generation) {
        if (!alive.lock()) return;
        posters_.load(path, [card, generation](QImage image) {
            if (card) card->applyPosterFrame(generation, image);
        });
    };
}

void RecordingCardRoom::presentRecordingCard(const std::string& url, const std::string& length,
                                             RecordingsFolder::AccessRef folder) {
    requireMainThread("RecordingCardRoom::presentRecordingCard");
    if (isTakeBusy && isTakeBusy()) return;  // a new take has begun meanwhile
    presented_ = Presented{url, std::move(folder)};
    // The error_code form of file_size doesn't throw. If the size can't be read, bytes stays empty
    // and the detail line is built without it.
    std::error_code ec;
    auto size = fs::file_size(url, ec);
    std::optional<int64_t> bytes;
    if (!ec) bytes = static_cast<int64_t>(size);
    const std::string detail =
        recordingDetailLine(length, bytes, RecordingsFolder::displayPath(fs::path(url).parent_path().string()));
    card_.show(QString::fromStdString(url), QString::fromStdString(detail));
}

void RecordingCardRoom::clearForNewTake() {
    requireMainThread("RecordingCardRoom::clearForNewTake");
    closePlayer();
    card_.hide();
    presented_.reset();
}

void RecordingCardRoom::play() {
    requireMainThread("RecordingCardRoom::play");
    if (!presented_) return;
    const PlayerHost host = playerHost_ ? playerHost_() : PlayerHost{};
    // A child window of the main window: it stays with it and goes with it.
    if (!player_) player_ = new PlayerWindow(host.window);
    // Placed only while hidden, so pressing Play again leaves a visible player where the user has
    // put it. The button's rectangle is turned into screen coordinates: a 120 by 40 button whose
    // corner lies at (300, 500) on the screen gives (300, 500, 120, 40). Without a button the
    // rectangle stays empty.
    if (host.window && !player_->isVisible()) {
        QRect keepClear;
        if (host.keepClear) keepClear = QRect(host.keepClear->mapToGlobal(QPoint(0, 0)), host.keepClear->size());
        player_->placeBeside(*host.window, keepClear);
    }
    player_->open(QString::fromStdString(presented_->url));
}

Result<std::string> RecordingCardRoom::renamePresentedRecording(const std::string& name) {
    requireMainThread("RecordingCardRoom::renamePresentedRecording");
    if (!presented_) return noSuchFile();
    auto renamed = RecordingsFolder::rename(presented_->url, name);
    // On failure presented_ keeps the old path, so the card still stands for the file that exists.
    if (!renamed) {
        setStatus_("Rename failed: " + renamed.error().message);
        return renamed.error();
    }
    presented_->url = *renamed;
    if (player_ && player_->isVisible()) player_->followRename(QString::fromStdString(*renamed));
    setStatus_("Renamed \u00b7 " + RecordingsFolder::displayPath(*renamed));
    return *renamed;
}

void RecordingCardRoom::showInFiles() {
    requireMainThread("RecordingCardRoom::showInFiles");
    if (!presented_) return;
    // Without a file manager or a launcher nothing would show: the status line says so.
    const std::string folder = RecordingsFolder::displayPath(fs::path(presented_->url).parent_path().string());
    // The folder text is copied into the callback, which therefore doesn't depend on presented_
    // still being set when it runs.
    std::weak_ptr<int> alive = life_;
    files_.reveal(presented_->url, [this, alive, folder] {
        if (alive.lock()) setStatus_(folderNotShownText(folder));
    });
}

void RecordingCardRoom::discardPresentedRecording() {
    requireMainThread("RecordingCardRoom::discardPresentedRecording");
    if (!presented_) return;
    closePlayer();  // the player lets go of the file before it moves
    const std::string name = lastComponent(presented_->url);
    Status moved = files_.moveToTrash(presented_->url);
    // A failed move leaves the card and presented_ in place, so the discard can be tried again;
    // only the player stays closed.
    if (!moved) {
        setStatus_("Couldn't move " + name + " to the Trash: " + moved.error().message);
        return;
    }
    card_.hide();
    presented_.reset();
    // presented_ is already empty here, so a hook that asks for the presented take finds none. The
    // name was copied earlier because the path is gone by now.
    if (onRecordAvailabilityChanged) onRecordAvailabilityChanged();
    setStatus_("Moved " + name + " to the Trash \u00b7 ready for the retake (Ctrl+Alt+R)");
}

void RecordingCardRoom::dismiss() {
    requireMainThread("RecordingCardRoom::dismiss");
    closePlayer();
    card_.hide();
    presented_.reset();
}

void RecordingCardRoom::closePlayer() {
    // A hidden player that still has a path is released too; one that is hidden and has no path is
    // left alone, so repeated calls do nothing more.
    if (player_ && (player_->isVisible() || !player_->path().isEmpty())) player_->closeAndRelease();
}

}  // namespace vantory
