#pragma once
#include <QWidget>

#include "app/logic/OnboardingRows.h"

class QLabel;
class QPushButton;
class QFrame;

namespace vantory {

// The setup window shown instead of the main window while the camera or the microphone is not
// allowed: a row each for camera, microphone and the optional speech recognition, Continue and
// a footer. It only builds and shows; its owner connects the buttons and fills the rows.
class OnboardingWindow : public QWidget {
public:
    explicit OnboardingWindow(QWidget* parent = nullptr);

    void setRow(PermissionKind kind, const PermissionRowState& state);
    // A row's button while its request is out: "Waiting…", disabled.
    void setRowWaiting(PermissionKind kind);

    QLabel* statusLabel(PermissionKind kind) const;
    QPushButton* rowButton(PermissionKind kind) const;
    QFrame* row(PermissionKind kind) const;
    QPushButton* continueButton() const { return continueButton_; }
    QLabel* footer() const { return footer_; }

    static constexpr int contentWidth = 600;

private:
    QFrame* makeRow(const char* title, const char* detail, int detailLines, int height, QLabel* status, QPushButton* button);

    QLabel* cameraStatus_;
    QLabel* microphoneStatus_;
    QLabel* speechStatus_;
    QPushButton* cameraButton_;
    QPushButton* microphoneButton_;
    QPushButton* speechButton_;
    QFrame* rows_[3] = {};
    QPushButton* continueButton_;
    QLabel* footer_;
};

}  // namespace vantory
