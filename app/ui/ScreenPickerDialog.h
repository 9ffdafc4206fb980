#pragma once
#include <QDialog>
#include <memory>
#include <string>

#include "platform/capture/ScreenContent.h"
#include "platform/capture/ScreenContentPicker.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace vantory {

class X11ScreenGrabber;

// The screen picker: the displays, applications and windows the picker model offers, each with
// a thumbnail. Share reports the choice to the model (`select`), Cancel or closing reports a
// cancellation, and content that cannot be listed a failure. Main thread.
class ScreenPickerDialog final : public QDialog {
public:
    // `displayName` empty means $DISPLAY.
    explicit ScreenPickerDialog(ScreenContentPicker& picker, std::string displayName = "", QWidget* parent = nullptr);
    ~ScreenPickerDialog() override;

    // Installs this dialog as the model's presenter.
    void installAsPresenter();
    // Lists the content again and shows the dialog; `stream` is the running stream whose
    // content a choice replaces (null for a new stream), `style` the tab to open on.
    void present(ScreenStream* stream, ScreenContentStyle style);

    QListWidget* displays() const { return displays_; }
    QListWidget* applications() const { return applications_; }
    QListWidget* windows() const { return windows_; }
    // The Displays tab's line saying that displays cannot be recorded in this session.
    QLabel* displaysNote() const { return displaysNote_; }
    QPushButton* shareButton() const { return share_; }
    // Selects the window's item (true when listed); Share then picks it.
    bool selectWindow(uint32_t windowID);

    void accept() override;
    void reject() override;

    static constexpr int kThumbnailWidth = 160;
    static constexpr int kThumbnailHeight = 100;

private:
    void populate();
    QPixmap thumbnail(const ScreenContentFilter& filter, const ScreenRect& frame);
    void selectionChanged(QListWidget* from);
    std::optional<ScreenContentFilter> chosenFilter() const;

    ScreenContentPicker& picker_;
    std::string displayName_;
    ShareableContent content_;
    ScreenStream* stream_ = nullptr;
    bool reported_ = false;
    std::unique_ptr<X11ScreenGrabber> grabber_;
    QListWidget* displays_;
    QListWidget* applications_;
    QListWidget* windows_;
    QPushButton* share_;
    QLabel* empty_;
    QLabel* displaysNote_;
};

}  // namespace vantory
