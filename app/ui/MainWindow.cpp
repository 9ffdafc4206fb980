/*
 * Builds the main window around controls that exist before it, then keeps its stage, record bar
 * and background dragging in order. MainWindowControls creates the widgets without parents; the
 * MainWindow constructor configures them, puts them into groups, rows and layouts, and so becomes
 * their owner through Qt's parent chain. The widgets on the preview stage have no layout:
 * layoutStage places them by hand whenever the stage is resized or the canvas ratio changes. The
 * window keeps a reference to the controls struct, which therefore has to outlive it.
 */
#include "app/ui/MainWindow.h"

#include <QMouseEvent>
#include <QWindow>

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QScreen>
#include <QShortcut>
#include <QTextEdit>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/ui/Icons.h"

namespace vantory {

namespace {

QLabel* captionLabel(const QString& text) {
    auto* l = new QLabel(text);
    l->setFont(uiFont(9.5, QFont::DemiBold));
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

QLabel* gutterLabel(const QString& text) {
    auto* l = new QLabel(text);
    l->setFont(uiFont(10, QFont::DemiBold));
    l->setForegroundRole(QPalette::PlaceholderText);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QWidget* verticalDivider() {
    auto* f = new QFrame;
    f->setFrameShape(QFrame::VLine);
    f->setFrameShadow(QFrame::Plain);
    f->setForegroundRole(QPalette::Mid);
    f->setFixedSize(1, 18);
    return f;
}

}  // namespace

// The range goes in before the value because QSlider clamps to its current range, 0 to 99 by
// default: the zoom slider's 1 to 3 becomes 100 to 300, and its start value of 100 would otherwise
// be cut to 99.
ValueSlider::ValueSlider(double value, double minimum, double maximum, QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setRange(qRound(minimum * 100), qRound(maximum * 100));
    setDoubleValue(value);
    setTracking(true);
    setTickPosition(QSlider::NoTicks);
}

MainWindowControls::MainWindowControls()
    : previewView(new PreviewView),
      captureOptionsButton(new QToolButton),
      modeControl(new SegmentedControl({"Camera", "Screen + Camera"})),
      chooseScreenButton(new QPushButton(QString::fromUtf8("Choose Screen or Window\u2026"))),
      screenLayoutControl(new SegmentedControl({"Fit", "Fill", "Blur Background"})),
      screenAlignmentControl(new SegmentedControl({"Top", "Center", "Bottom"})),
      pipPositionControl(new SegmentedControl({QString::fromUtf8("\u2196"), QString::fromUtf8("\u2197"),
                                               QString::fromUtf8("\u2199"), QString::fromUtf8("\u2198")})),
      cameraFrameControl(new SegmentedControl(
          {Icons::symbol("rectangle"), Icons::symbol("circle"), Icons::symbol("person.and.background.striped.horizontal"),
           Icons::symbol("person.slash")},
          {"Rectangle", "Circle", "Cutout", "Hidden"})),
      zoomSlider(new ValueSlider(1, 1, 3)),
      zoomValueLabel(new QLabel(QString::fromUtf8("1.0\u00D7"))),
      recenterButton(new QToolButton),
      mirrorButton(new QToolButton),
      videoEffectsButton(new QPushButton(QString::fromUtf8("Video Effects\u2026"))),
      cameraSizeSlider(new ValueSlider(1, 0.6, 1.6)),
      recordButton(new PrimaryRecordButton),
      pauseButton(new QPushButton),
      audioMeter(new AudioLevelMeter),
      statusLabel(new ElidingLabel(QString::fromUtf8("Starting\u2026"))),
      outputSizeLabel(new QLabel(QString::fromUtf8("1920 \u00D7 1080"))),
      recordingFormatControl(new SegmentedControl({"H.264", "ProRes 422"})),
      recordingFormatDetail(new QLabel),
      canvasBackdropWell(new ColorWell),
      stopScreenButton(new QPushButton("Stop Sharing")),
      systemAudioCheckbox(new QCheckBox("System Audio")),
      prompterButton(new QToolButton),
      countdownLabel(new QLabel),
      pausedBadge(new PausedBadge) {
    // QPointers rather than plain pointers, because a window may destroy the widgets while this
    // struct is still alive.
    for (QWidget* w : all()) owned_.emplace_back(w);
}

MainWindowControls::~MainWindowControls() {
    // Controls that never got a window are ours to delete; placed ones belong to the window.
    for (const QPointer<QWidget>& w : owned_) {
        // A control already destroyed with its window reads as null here, and one that still has a
        // parent is left to that parent. This is how videoEffectsButton, which is never placed,
        // gets freed.
        if (w && !w->parentWidget()) delete w.data();
    }
}

// This list decides what the destructor looks after, so a new control made in the constructor has
// to be added here too. recordingCard and touchUpButton are not in it: if they never get a parent,
// they stay with whoever made them.
std::vector<QWidget*> MainWindowControls::all() const {
    return {previewView,      captureOptionsButton, modeControl,         chooseScreenButton,   screenLayoutControl,
            screenAlignmentControl, pipPositionControl, cameraFrameControl, zoomSlider,     zoomValueLabel,
            recenterButton,   mirrorButton,         videoEffectsButton,  cameraSizeSlider,     recordButton,
            pauseButton,      audioMeter,           statusLabel,         outputSizeLabel,      recordingFormatControl,
            recordingFormatDetail, canvasBackdropWell, stopScreenButton, systemAudioCheckbox,  prompterButton,
            countdownLabel,   pausedBadge};
}

// Hiding the window as it is destroyed moves the focus: the watch must not reach the half-destroyed
// window then.
MainWindow::~MainWindow() { disconnect(dotsFocusWatch_); }

// The order of the steps matters: the stage and its dots come before setStageBackdrop, the groups
// before the rows that hold them, and the tab order after everything is placed. contents is
// copied, so the caller's object may go away afterwards.
MainWindow::MainWindow(MainWindowControls& c, const Contents& contents, QWidget* parent)
    : QMainWindow(parent), c_(c), contents_(contents) {
    setWindowTitle("Vantory");
    setWindowIcon(Icons::applicationIcon());
    // windowHandle() is null until the native window exists, and startSystemMove() returns false
    // where the platform can't do it; both cases come out as false.
    startWindowMove = [this] { return windowHandle() && windowHandle()->startSystemMove(); };
    auto* content = new QWidget;
    content->setAutoFillBackground(true);
    setCentralWidget(content);

    // Header.
    icon_ = new QLabel;
    icon_->setPixmap(Icons::applicationIcon().pixmap(20, 20));
    icon_->setFixedSize(20, 20);
    icon_->setAccessibleName("Vantory");
    title_ = new QLabel("Vantory");
    title_->setFont(uiFont(15, QFont::DemiBold));
    title_->setToolTip("Camera and screen recording, composed your way");
    version_ = new QLabel(contents.version);
    version_->setFont(uiFont(10.5, QFont::Medium, true));
    version_->setForegroundRole(QPalette::PlaceholderText);
    version_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    c.modeControl->setSegmentWidth(0, 112);
    c.modeControl->setSegmentWidth(1, 156);
    c.modeControl->setSelectedSegment(0);
    c.modeControl->setToolTip("Choose camera-only or screen with camera picture-in-picture");
    c.prompterButton->setCheckable(true);
    c.prompterButton->setIcon(Icons::symbol("text.alignleft"));
    c.prompterButton->setAccessibleName("Teleprompter");
    c.prompterButton->setFixedWidth(34);
    c.prompterButton->setToolTip("Teleprompter \u00B7 a floating script panel that stays out of recordings");

    auto* header = new QGridLayout;
    header->setContentsMargins(26, 16, 26, 0);
    header->setHorizontalSpacing(16);
    auto* left = new QHBoxLayout;
    left->setSpacing(9);
    left->addWidget(icon_);
    left->addWidget(title_);
    left->addStretch();
    auto* right = new QHBoxLayout;
    right->setSpacing(12);
    right->addStretch();
    right->addWidget(c.prompterButton);
    right->addWidget(version_);
    header->addLayout(left, 0, 0);
    header->addWidget(c.modeControl, 0, 1, Qt::AlignCenter);
    header->addLayout(right, 0, 2);
    // Equal stretch on the two outer columns shares the spare width between them, which keeps the
    // mode control in the middle although the sides hold different things.
    header->setColumnStretch(0, 1);
    header->setColumnStretch(2, 1);

    // Preview stage.
    stage_ = new SurfaceView(SurfaceView::Style::previewStage);
    stage_->setMinimumHeight(kStageMinimumHeight);
    stage_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Given a parent but no layout, like the dots, the countdown, the badge and the card below, so
    // that they can overlap.
    c.previewView->setParent(stage_);
    dots_ = new QWidget(stage_);
    auto* dotsColumn = new QVBoxLayout(dots_);
    dotsColumn->setContentsMargins(0, 0, 0, 0);
    dotsColumn->setSpacing(7);
    for (size_t i = 0; i < contents.stageBackdrops.size(); ++i) {
        auto* dot = new QToolButton;
        dot->setFixedSize(10, 10);
        dot->setToolTip(contents.stageBackdrops[i].name + " preview backdrop \u00B7 app only, never recorded");
        // Tab can reach a dot but a click gives it no focus. With click focus the dots would stay
        // in view after the pointer has left the stage.
        dot->setFocusPolicy(Qt::TabFocus);
        // Half of the 10 px dot, the same as the border-radius in setStageBackdrop.
        dot->setProperty("focusRingRadius", 5);
        // A click just reports the index; the colour and the rings change when setStageBackdrop is
        // called.
        connect(dot, &QToolButton::clicked, this, [this, i] { Q_EMIT stageBackdropChosen(static_cast<int>(i)); });
        dotsColumn->addWidget(dot, 0, Qt::AlignHCenter);
        dotButtons_.push_back(dot);
    }
    // No layout sizes this column from outside, and layoutStage reads its width and height to
    // place it.
    dots_->adjustSize();
    dotsOpacity_ = new QGraphicsOpacityEffect(dots_);
    // Transparent rather than hidden: a hidden dot could not be reached with Tab, and the focus
    // could then never bring the dots into view.
    dotsOpacity_->setOpacity(0);
    dots_->setGraphicsEffect(dotsOpacity_);
    dotsFade_ = new QPropertyAnimation(dotsOpacity_, "opacity", this);
    dotsFade_->setDuration(160);
    // In view while the pointer is over the stage or the keyboard is on a dot.
    connect(stage_, &SurfaceView::hoverChanged, this,
            [this](bool inside) { fadeStageBackdropDots(inside || dots_->isAncestorOf(QApplication::focusWidget())); });
    // focusChanged reports focus moves in the whole application. Comparing before and after limits
    // the fade to moves into or out of the dots, so stepping from one dot to the next starts
    // nothing.
    dotsFocusWatch_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        const bool was = old && dots_->isAncestorOf(old), is = now && dots_->isAncestorOf(now);
        if (was != is) fadeStageBackdropDots(is || stage_->underMouse());
    });
    c.countdownLabel->setParent(stage_);
    c.countdownLabel->setFont(uiFont(96, QFont::DemiBold, true));
    c.countdownLabel->setStyleSheet("color: white; background: transparent;");
    c.countdownLabel->setAlignment(Qt::AlignCenter);
    // An explicit hide() before the window is first shown keeps a child hidden when the window
    // appears; the same goes for the other controls hidden in this constructor.
    c.countdownLabel->hide();
    c.pausedBadge->setParent(stage_);
    c.pausedBadge->hide();
    if (c.recordingCard) {
        c.recordingCard->setParent(stage_);
        c.recordingCard->hide();
    }
    connect(stage_, &SurfaceView::resized, this, &MainWindow::layoutStage);
    // Needs the stage and the finished dots, since it colours both.
    setStageBackdrop(contents.stageBackdropIndex);

    // Controls.
    c.chooseScreenButton->setToolTip(QString());
    c.stopScreenButton->setIcon(Icons::symbol("stop.circle"));
    c.stopScreenButton->setToolTip("Stop capturing the selected screen or window");
    c.stopScreenButton->hide();
    c.systemAudioCheckbox->setFont(uiFont(11));
    c.systemAudioCheckbox->setChecked(false);
    // The full name doesn't go on the 66 px segment, so the tooltip carries it.
    c.screenLayoutControl->setLabel(2, "Blur");
    c.screenLayoutControl->setSegmentToolTip(2, "Blur Background");
    for (int i = 0; i < 3; ++i) c.screenLayoutControl->setSegmentWidth(i, 66);
    c.screenLayoutControl->setSelectedSegment(2);
    c.canvasBackdropWell->setFixedSize(48, 22);
    c.canvasBackdropWell->setToolTip("Canvas backdrop \u00B7 fills Fit bars and the empty canvas, and is recorded");
    for (int i = 0; i < 3; ++i) c.screenAlignmentControl->setSegmentWidth(i, 60);
    c.screenAlignmentControl->setSelectedSegment(1);
    // Same order as the arrows given to pipPositionControl when it was made, so index 3, selected
    // below, is the bottom right corner.
    const char* corners[] = {"Top Left", "Top Right", "Bottom Left", "Bottom Right"};
    for (int i = 0; i < 4; ++i) {
        c.pipPositionControl->setSegmentWidth(i, 34);
        c.pipPositionControl->setSegmentToolTip(i, corners[i]);
    }
    c.pipPositionControl->setSelectedSegment(3);
    // Same order as the icons and names given to cameraFrameControl: rectangle, circle, cutout,
    // hidden.
    const char* frames[] = {"Rounded rectangle with a white border", "Circle with a white border",
                            "Transparent background \u00B7 the person is cut out and placed whole, never clipped by a frame",
                            "Screen only \u00B7 the camera is not composited"};
    for (int i = 0; i < 4; ++i) {
        c.cameraFrameControl->setSegmentWidth(i, 34);
        c.cameraFrameControl->setSegmentToolTip(i, QString::fromUtf8(frames[i]));
    }
    c.cameraFrameControl->setSelectedSegment(0);
    c.cameraSizeSlider->setFixedWidth(100);
    c.cameraSizeSlider->setToolTip("Size of the camera overlay on the canvas");
    c.zoomSlider->setFixedWidth(110);
    c.zoomSlider->setToolTip("Software zoom applied to preview and recording \u00B7 centre crop up to 3\u00D7");
    c.zoomValueLabel->setFont(uiFont(11.5, QFont::Medium, true));
    c.zoomValueLabel->setForegroundRole(QPalette::WindowText);
    c.zoomValueLabel->setFixedWidth(40);
    c.recenterButton->setIcon(Icons::symbol("arrow.counterclockwise"));
    c.recenterButton->setAccessibleName("Reset zoom");
    c.recenterButton->setFixedWidth(28);
    c.recenterButton->setToolTip(QString::fromUtf8("Back to 1.0\u00D7"));
    c.mirrorButton->setCheckable(true);
    QIcon mirror = Icons::symbol("arrow.left.and.right.righttriangle.left.righttriangle.right");
    // Falls back to a plainer arrow symbol when the first one yields no icon.
    c.mirrorButton->setIcon(mirror.isNull() ? Icons::symbol("arrow.left.arrow.right") : mirror);
    c.mirrorButton->setAccessibleName("Flip the camera left to right");
    c.mirrorButton->setToolTip("Flip the camera left to right \u00B7 applies to the preview and the recording");
    c.videoEffectsButton->hide();
    c.outputSizeLabel->setFont(uiFont(10.5, QFont::Medium, true));
    c.outputSizeLabel->setForegroundRole(QPalette::PlaceholderText);
    c.recordingFormatControl->setToolTip("Choose the recording format before starting a take.");
    c.recordingFormatDetail->setFont(uiFont(11));

    for (size_t i = 0; i < contents.ratios.size(); ++i) {
        auto* b = new CanvasPresetButton(static_cast<int>(i), contents.ratios[i].title);
        b->setToolTip(contents.ratios[i].toolTip);
        // An index outside the list matches no button, which leaves the whole set unselected. The
        // appearance is refreshed afterwards because it has to reflect this field.
        b->selected = static_cast<int>(i) == contents.selectedRatio;
        b->updateAppearance();
        b->setFixedSize(44, 24);
        ratioButtons_.push_back(b);
    }
    for (size_t i = 0; i < contents.resolutions.size(); ++i) {
        auto* b = new CanvasPresetButton(static_cast<int>(i), contents.resolutions[i].title);
        b->setToolTip(contents.resolutions[i].toolTip);
        b->selected = static_cast<int>(i) == contents.selectedResolution;
        b->updateAppearance();
        b->setFixedSize(52, 24);
        resolutionButtons_.push_back(b);
    }

    // makeGroup stores its widget in groups_, and group() returns null until then, so these calls
    // have to stay above the makeRow calls that use them.
    makeGroup(Group::backdrop, "BG", {c.canvasBackdropWell}, 6);
    makeGroup(Group::crop, "CROP", {c.screenAlignmentControl}, 6);
    makeGroup(Group::pip, "PIP", {c.pipPositionControl}, 6);
    makeGroup(Group::cameraFrame, "FRAME", {c.cameraFrameControl}, 6);
    makeGroup(Group::cameraSize, "SIZE", {c.cameraSizeSlider}, 6);
    makeGroup(Group::cameraZoom, "ZOOM", {c.zoomSlider, c.zoomValueLabel, c.recenterButton}, 8);
    makeGroup(Group::cameraFlip, "FLIP", {c.mirrorButton}, 6);

    std::vector<QWidget*> ratioViews(ratioButtons_.begin(), ratioButtons_.end());
    std::vector<QWidget*> resolutionViews(resolutionButtons_.begin(), resolutionButtons_.end());
    // The indices are the values of the Row enum, which rowLabel, rowWidget and setRowHidden use
    // to look up a row.
    rows_[0] = makeRow({c.chooseScreenButton, c.stopScreenButton, c.systemAudioCheckbox}, 8);
    rows_[1] = makeRow({c.screenLayoutControl, group(Group::backdrop), group(Group::crop)}, 16);
    rows_[2] = makeRow({group(Group::cameraFrame), group(Group::cameraSize), group(Group::pip)}, 16);
    std::vector<QWidget*> camera = {group(Group::cameraZoom), group(Group::cameraFlip)};
    // The button is optional: without one, the camera row ends with the flip group.
    if (c.touchUpButton) camera.push_back(c.touchUpButton);
    rows_[3] = makeRow(camera, 16);
    rows_[4] = makeRow({makeRow(ratioViews, 5), verticalDivider(), makeRow(resolutionViews, 5), c.outputSizeLabel}, 12);
    rows_[5] = makeRow({c.recordingFormatControl, c.recordingFormatDetail}, 12);

    surface_ = new SurfaceView(SurfaceView::Style::controls);
    auto* grid = new QGridLayout(surface_);
    grid->setContentsMargins(20, 16, 20, 16);
    grid->setVerticalSpacing(12);
    grid->setHorizontalSpacing(14);
    // Holds the gutter at the labels' width even while rows are hidden, so the controls don't
    // shift sideways.
    grid->setColumnMinimumWidth(0, 58);
    const char* names[] = {"SOURCE", "SCREEN", "OVERLAY", "CAMERA", "CANVAS", "FORMAT"};
    // r is the Row value, the grid line and the index into names at once, so the three orders have
    // to change together.
    for (int r = 0; r < 6; ++r) {
        rowLabels_[static_cast<size_t>(r)] = gutterLabel(names[r]);
        rowLabels_[static_cast<size_t>(r)]->setFixedWidth(58);
        grid->addWidget(rowLabels_[static_cast<size_t>(r)], r, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(rows_[static_cast<size_t>(r)], r, 1, Qt::AlignLeft | Qt::AlignVCenter);
    }
    grid->setColumnStretch(1, 1);
    // A fixed height leaves the window's spare height to the stage, which gets the stretch in the
    // middle column below.
    surface_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    // Record bar.
    c.statusLabel->setFont(uiFont(11));
    c.statusLabel->setForegroundRole(QPalette::WindowText);
    c.statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    c.pauseButton->setFixedHeight(38);
    // As Record: a click gives it no focus, which it would hand on to Record when it hides.
    c.pauseButton->setFocusPolicy(Qt::TabFocus);
    // Starts in the state that setPauseButtonShown(false) produces: hidden, no width, and no gap
    // after it.
    c.pauseButton->setFixedWidth(0);
    c.pauseButton->hide();
    c.recordButton->setRecordingAppearance(false);
    // Record starts disabled, and the Return shortcut respects that, so neither can start a take
    // until something enables the button.
    c.recordButton->setEnabled(false);
    c.recordButton->setFixedSize(168, 38);
    c.captureOptionsButton->setIcon(Icons::symbol("chevron.down"));
    c.captureOptionsButton->setAccessibleName("Camera and microphone options");
    c.captureOptionsButton->setText(QString());
    c.captureOptionsButton->setFixedSize(38, 38);
    c.captureOptionsButton->setToolTip("Camera, microphone, and device options");
    recordBar_ = new QHBoxLayout;
    recordBar_->setContentsMargins(26, 0, 26, 20);
    // No automatic spacing: the gaps are separate spacer items, so that the one after the pause
    // button can be changed alone.
    recordBar_->setSpacing(0);
    recordBar_->addWidget(c.statusLabel, 1);
    recordBar_->addSpacing(16);
    recordBar_->addWidget(c.audioMeter, 0, Qt::AlignVCenter);
    recordBar_->addSpacing(14);
    recordBar_->addWidget(c.pauseButton, 0, Qt::AlignVCenter);
    // Empty now, but setPauseButtonShown finds this item by its place right after the pause button
    // and widens it. Anything inserted between the two would break that lookup.
    recordBar_->addSpacing(0);
    recordBar_->addWidget(c.recordButton, 0, Qt::AlignVCenter);
    recordBar_->addSpacing(8);
    recordBar_->addWidget(c.captureOptionsButton, 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(header);
    column->addSpacing(14);
    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(24, 0, 24, 0);
    middle->setSpacing(12);
    middle->addWidget(stage_, 1);
    middle->addWidget(surface_, 0);
    column->addLayout(middle, 1);
    column->addSpacing(14);
    column->addLayout(recordBar_);

    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kContentWidth, kContentHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Centres the window at its default size: an available area of 1920 by 1040 at the origin
        // has its centre at (959, 519), so the window goes to (489, 129).
        move(screen->availableGeometry().center() - QPoint(kContentWidth / 2, kContentHeight / 2));
    }

    focusRing_ = new FocusRing(content);
    // Has to wait until here, as QWidget::setTabOrder needs both widgets in the same window.
    setTabOrderAsShown();

    // Return presses Record whenever it is enabled, unless the focus is in a text field.
    auto* returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // Qt::Key_Enter is the keypad's key, a different key code from Return, so it needs a shortcut
    // of its own.
    auto* enterKey = new QShortcut(QKeySequence(Qt::Key_Enter), this);
    for (QShortcut* key : {returnKey, enterKey}) {
        connect(key, &QShortcut::activated, this, [this] {
            QWidget* focus = QApplication::focusWidget();
            if (qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) || qobject_cast<QPlainTextEdit*>(focus))
                return;
            if (c_.recordButton->isEnabled()) c_.recordButton->click();
        });
    }
}

// Tab walks the window as it reads: the header, the stage's dots and card, the controls row by
// row, then the record bar. Hidden controls are passed over.
void MainWindow::setTabOrderAsShown() {
    std::vector<QWidget*> order;
    // Drops null, which lets touchUpButton be passed below without a check.
    auto add = [&order](QWidget* w) {
        if (w) order.push_back(w);
    };
    // The segments are separate widgets, so they join the order one by one rather than through
    // their control.
    auto segments = [&](SegmentedControl* s) {
        for (int i = 0; i < s->segmentCount(); ++i) add(s->segment(i));
    };
    segments(c_.modeControl);
    add(c_.prompterButton);
    for (QToolButton* dot : dotButtons_) add(dot);
    if (c_.recordingCard) {
        // Takes the card's children as they are at this moment; a widget added to the card later
        // is not part of this chain.
        for (QWidget* w : c_.recordingCard->findChildren<QWidget*>()) {
            // A bit test, because Qt::StrongFocus and Qt::WheelFocus contain the TabFocus bit as
            // well.
            if (w->focusPolicy() & Qt::TabFocus) add(w);
        }
    }
    add(c_.chooseScreenButton);
    add(c_.stopScreenButton);
    add(c_.systemAudioCheckbox);
    segments(c_.screenLayoutControl);
    add(c_.canvasBackdropWell);
    segments(c_.screenAlignmentControl);
    segments(c_.cameraFrameControl);
    add(c_.cameraSizeSlider);
    segments(c_.pipPositionControl);
    add(c_.zoomSlider);
    add(c_.recenterButton);
    add(c_.mirrorButton);
    add(c_.touchUpButton);
    for (auto* b : ratioButtons_) add(b);
    for (auto* b : resolutionButtons_) add(b);
    segments(c_.recordingFormatControl);
    add(c_.pauseButton);
    add(c_.recordButton);
    add(c_.captureOptionsButton);
    // setTabOrder links two neighbours at a time, so three widgets A, B, C need the calls (A, B)
    // and (B, C). Starting at 1 makes no call for a list of one or none.
    for (size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// Puts the caption in front of the views in one row and remembers that row under g, so the whole
// group can later be shown or hidden as one widget.
QWidget* MainWindow::makeGroup(Group g, const QString& caption, const std::vector<QWidget*>& views, int spacing) {
    std::vector<QWidget*> all = {captionLabel(caption)};
    all.insert(all.end(), views.begin(), views.end());
    QWidget* w = makeRow(all, spacing);
    groups_[static_cast<size_t>(g)] = w;
    return w;
}

// Adding a view to the layout makes the new row widget its parent, so a view can sit in one row at
// a time. The row itself has no parent until the caller places it in another layout.
QWidget* MainWindow::makeRow(const std::vector<QWidget*>& views, int spacing) {
    auto* w = new QWidget;
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    for (QWidget* v : views) row->addWidget(v, 0, Qt::AlignVCenter);
    return w;
}

QHBoxLayout* MainWindow::rowLayout(Row row) const {
    // The cast holds because makeRow gives its widgets a QHBoxLayout.
    return qobject_cast<QHBoxLayout*>(rowWidget(row)->layout());
}

// Label and row go together, since the grid closes up a line once both of its cells are hidden.
void MainWindow::setRowHidden(Row row, bool hidden) {
    rowLabel(row)->setHidden(hidden);
    rowWidget(row)->setHidden(hidden);
}

QWidget* MainWindow::group(Group g) const { return groups_[static_cast<size_t>(g)]; }

void MainWindow::updatePreviewSize(int w, int h) {
    // layoutStage divides by both numbers, so zero must not get into aspect_. The previous ratio
    // stays in that case.
    if (w < 1 || h < 1) return;
    aspect_ = QSizeF(w, h);
    layoutStage();
}

// Scales the ratio by the tighter side and centres the result. For a stage of 836 by 392 and 16:9,
// the inner area is 800 by 360, the scale is min(50, 40) = 40, and the preview becomes 640 by 360
// at (98, 16).
void MainWindow::layoutStage() {
    const QRectF inner = QRectF(stage_->rect()).adjusted(18, 16, -18, -16);
    // A stage smaller than its margins would give a zero or negative scale; the preview then keeps
    // its last geometry.
    if (inner.width() > 0 && inner.height() > 0) {
        const double s = std::min(inner.width() / aspect_.width(), inner.height() / aspect_.height());
        const QSizeF size(aspect_.width() * s, aspect_.height() * s);
        const QPointF origin = inner.center() - QPointF(size.width() / 2, size.height() / 2);
        c_.previewView->setGeometry(QRectF(origin, size).toRect());
    }
    const QPoint centre = stage_->rect().center();
    dots_->move(stage_->width() - 9 - dots_->width(), centre.y() - dots_->height() / 2);
    c_.countdownLabel->adjustSize();
    c_.countdownLabel->move(centre - QPoint(c_.countdownLabel->width() / 2, c_.countdownLabel->height() / 2));
    // Each raise() goes above the ones before it, so from bottom to top the order is dots,
    // countdown, paused badge, card.
    dots_->raise();
    c_.countdownLabel->raise();
    c_.pausedBadge->raise();
    if (c_.recordingCard) c_.recordingCard->raise();
}

double MainWindow::stageBackdropDotsOpacity() const { return dotsOpacity_->opacity(); }

void MainWindow::setStageBackdropDotsOpacity(double opacity) {
    // A fade still running would overwrite the new opacity at its next step.
    dotsFade_->stop();
    dotsOpacity_->setOpacity(opacity);
}

void MainWindow::fadeStageBackdropDots(bool in) {
    const double target = in ? 1 : 0;
    // Already on the way to this target: restarting would stretch the fade by another full
    // duration.
    if (dotsFade_->state() == QAbstractAnimation::Running && dotsFade_->endValue().toDouble() == target) return;
    dotsFade_->stop();
    // Starts from the present opacity, so turning round halfway doesn't jump: at 0.4 on the way
    // in, a fade out runs from 0.4 to 0.
    dotsFade_->setStartValue(dotsOpacity_->opacity());
    dotsFade_->setEndValue(target);
    dotsFade_->start();
}

void MainWindow::setStageBackdrop(int index) {
    // An index out of range, which includes any index into an empty list, leaves the current
    // backdrop in place.
    if (index < 0 || index >= static_cast<int>(contents_.stageBackdrops.size())) return;
    stageBackdrop_ = index;
    stage_->customBackground = contents_.stageBackdrops[static_cast<size_t>(index)].color;
    stage_->updateAppearance();
    const QColor accent = palette().color(QPalette::Highlight);
    // The constructor makes one dot per backdrop, so i is valid in both lists.
    for (size_t i = 0; i < dotButtons_.size(); ++i) {
        const bool chosen = static_cast<int>(i) == index;
        // The other dots get white at 35 percent: 0.35 * 255 = 89.25, rounded to 89.
        const QColor ring = chosen ? accent : QColor(255, 255, 255, qRound(0.35 * 255));
        // The ring is written with its alpha, as #59ffffff for the pale one; the default name()
        // would drop the alpha and give solid white.
        dotButtons_[i]->setStyleSheet(QString("QToolButton { background: %1; border: %2px solid %3; border-radius: 5px; }")
                                          .arg(contents_.stageBackdrops[i].color.name())
                                          .arg(chosen ? 2 : 1)
                                          .arg(ring.name(QColor::HexArgb)));
    }
}

void MainWindow::setPauseButtonShown(bool shown) {
    c_.pauseButton->setVisible(shown);
    c_.pauseButton->setFixedWidth(shown ? 96 : 0);
    // The gap between pause and record: the spacer item right after the pause button.
    const int pauseIndex = recordBar_->indexOf(c_.pauseButton);
    // spacerItem() is null for an item that isn't a spacer, so a changed bar order would skip the
    // gap rather than resize something else.
    if (auto* spacer = recordBar_->itemAt(pauseIndex + 1)->spacerItem()) {
        spacer->changeSize(shown ? 8 : 0, 0);
        // A spacer's new size takes effect only once its layout is invalidated.
        recordBar_->invalidate();
    }
}

void MainWindow::mousePressEvent(QMouseEvent* event) {
    // Controls, the preview and the card's thumbnail take their own presses; what reaches the
    // window is a press on its background. The move waits for the pointer to travel: a move
    // started on a tap that is already over leaves the window stuck to the pointer.
    if (event->button() == Qt::LeftButton && startWindowMove) {
        // Global coordinates, so that the distance in mouseMoveEvent doesn't depend on where the
        // window is.
        movePressAt_ = event->globalPosition().toPoint();
        event->accept();
        return;
    }
    QMainWindow::mousePressEvent(event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    if (movePressAt_ && (event->buttons() & Qt::LeftButton)) {
        // Horizontal and vertical travel are added: with a drag distance of 10, a move by (6, 4)
        // is enough and one by (5, 4) is not.
        if ((event->globalPosition().toPoint() - *movePressAt_).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before the move starts, so one press starts at most one move, even if the
            // release never gets back to this window.
            movePressAt_.reset();
            if (startWindowMove) startWindowMove();
        }
        event->accept();
        return;
    }
    // The pointer moves without the left button held or without a remembered press, so an old
    // press position must not start a move later.
    movePressAt_.reset();
    QMainWindow::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) movePressAt_.reset();
    QMainWindow::mouseReleaseEvent(event);
}

}  // namespace vantory
