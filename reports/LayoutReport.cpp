#include "reports/LayoutReport.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QSaveFile>
#include <QEvent>
#include <algorithm>
#include <memory>

#include "app/logic/InitialControls.h"
#include "app/rooms/AppDelegate.h"
#include "app/rooms/AvailabilityRoom.h"
#include "app/rooms/BackdropRoom.h"
#include "app/rooms/CompositionRoom.h"
#include "app/rooms/CompositionWiring.h"
#include "app/rooms/StatusLineRoom.h"
#include "app/ui/MainWindow.h"
#include "app/ui/TouchUpControl.h"
#include "app/ui/TouchUpPanelController.h"
#include "engine/RecordingsFolder.h"
#include "engine/ScreenCaptureController.h"
#include "engine/TouchUpSettings.h"
#include "reports/LayoutReportFormat.h"

namespace vantory {

namespace F = LayoutReportFormat;

namespace {

const char* const kFailed = "LAYOUT_REPORT_FAILED: ";
// Only used as a name: it is joined to the default recordings folder to form the path shown on the
// saved card and in the status line.
const char* const kSampleTake = "Vantory-20260813-030405.mov";
const char* const kDemoScript =
    "Let's turn an idea into one take.\n\nShare your screen. Tell your story.\n\n"
    "Keep your notes close, and your eyes on the camera.";

// Compares whole arguments, so "--touch-up" matches but "--touch-up=1" would not.
bool has(const std::vector<std::string>& args, const char* flag) {
    return std::find(args.begin(), args.end(), flag) != args.end();
}

std::string text(const QString& s) { return s.toStdString(); }

// An image over its parent's whole rectangle, scaled up or down to fit and following the
// parent's size.
class FittedImageView final : public QWidget {
public:
    // The parent must not be null: it is dereferenced here for its rectangle and the event filter,
    // and it owns this view. The explicit show() is needed because a child added to an already
    // visible parent stays hidden until shown.
    FittedImageView(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // No layout manages this view, so watching the parent's resize events is what keeps the
        // two the same size.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
        show();
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // By the time the resize event arrives the parent already has its new geometry, so rect()
        // is current. Returning false lets the parent handle the event as usual.
        if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Fits the image inside the view and centres it. A 1600x900 image in a 400x400 view
        // becomes 400x225 and is drawn at y = (400 - 225) / 2 = 87.5, leaving equal bands above
        // and below.
        QSizeF s = QSizeF(image_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio);
        p.drawImage(QRectF(QPointF((width() - s.width()) / 2, (height() - s.height()) / 2), s), image_);
    }

private:
    QImage image_;
};

// An image drawn into a rectangle, both axes scaled on their own.
QLabel* addImageView(QWidget* container, const QImage& image, const QRect& topLeftFrame) {
    // The container owns the label through Qt's parent link, so callers must not delete the
    // returned pointer. Being a child also makes it part of any later rendering of the container.
    auto* view = new QLabel(container);
    view->setScaledContents(true);
    view->setPixmap(QPixmap::fromImage(image));
    view->setGeometry(topLeftFrame);
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->show();
    view->raise();
    return view;
}

// Settles pending layout work so that the geometry read next is final. The window's layout goes
// first because it decides how much room w gets, then w's own layout divides that room. The
// remaining layout requests are then delivered, followed by other waiting events. User input is
// held back so that a click or key press cannot change the state in the middle of a report. A null
// widget is ignored.
void layOut(QWidget* w) {
    if (!w) return;
    if (QWidget* top = w->window()) {
        if (top->layout()) top->layout()->activate();
    }
    if (w->layout()) w->layout()->activate();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Lives for a single report. It keeps references to the arguments, the sources and both streams,
// so these must outlive it; only the output path is copied. The int methods return a process
// status, 0 or 1.
class Report {
public:
    Report(AppDelegate& d, const std::vector<std::string>& args, std::string outputPath, const LayoutReportSources& s,
           std::ostream& out, std::ostream& err)
        : d_(d), args_(args), path_(std::move(outputPath)), s_(s), out_(out), err_(err),
          demo_(has(args, "--demo-scene")) {}

    int onboarding();
    int mainWindow(bool screenMode, bool minimumSize);

private:
    // Flushes after each line, so what has been printed is already out if a later step fails.
    void line(const std::string& l) { out_ << l << '\n' << std::flush; }
    // Flushes the report lines before writing the error, which keeps the order right when both
    // streams end up in the same place. Returns 1 so that callers can write "return fail(...)".
    int fail(const std::string& why) {
        out_ << std::flush;
        err_ << kFailed << why << '\n' << std::flush;
        return 1;
    }
    // The view drawn into a bitmap over its bounds: at the window's scale (1 here), or at
    // twice the size for the demo scene.
    QImage bitmap(QWidget& view) const;
    // PNG through a temporary file that replaces the target only once fully written.
    bool writePng(const QImage& image, const std::string& path, std::string& why) const;

    bool savedCardLines(QWidget* container);
    int demoPrompter(QWidget* container);
    bool touchUpSection(QWidget* container, std::string& why);
    void remainingLines(QWidget* container);

    AppDelegate& d_;
    const std::vector<std::string>& args_;
    const std::string path_;
    const LayoutReportSources& s_;
    std::ostream& out_;
    std::ostream& err_;
    const bool demo_;
};

QImage Report::bitmap(QWidget& view) const {
    const QSize size = view.size();
    // An empty view gives a null image, which writePng reports as a picture that could not be
    // drawn and demoPrompter as a failed rendering.
    if (size.isEmpty()) return {};
    const int scale = demo_ ? 2 : 1;
    // With scale 2 a 400x300 view gets 800x600 pixels. The device pixel ratio set below lets the
    // view still paint in its own 400x300 coordinates and fill the whole bitmap.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setDevicePixelRatio(scale);
    // A new QImage has undefined pixels, so it has to be cleared before anything is painted over
    // it.
    image.fill(Qt::transparent);
    // Draws the view together with its child widgets, which is how the images added by
    // addImageView and FittedImageView reach the picture.
    view.render(&image);
    return image;
}

bool Report::writePng(const QImage& image, const std::string& path, std::string& why) const {
    // Set in advance as the reason for each early return below. It therefore also holds text after
    // success, so callers must look at the result and not at whether why is empty.
    why = "could not write the picture " + path + ".";
    if (image.isNull()) {
        why = "could not draw the picture " + path + ".";
        return false;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage plain = image;
    // Drops the scale information but keeps the pixels: a demo picture of a 400x300 view is still
    // saved as 800x600. The change is made on a copy because the caller's image is const.
    plain.setDevicePixelRatio(1);
    if (!plain.save(&buffer, "PNG")) return false;
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    // A short write, a failed flush or a recorded file error cancels the save, leaving a file
    // already at the target path untouched. Only commit() below puts the new content in place, and
    // its result is the final answer.
    if (file.write(png) != png.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

// Measures and draws the setup window without showing it, so the steps Qt would otherwise take on
// showing are done by hand. Styles are applied first because fonts and margins affect the size
// hint.
int Report::onboarding() {
    QWidget* window = s_.makeOnboardingWindow ? s_.makeOnboardingWindow() : nullptr;
    if (!window) return fail("the permission setup window has no content view.");
    window->ensurePolished();
    if (window->layout()) window->layout()->activate();
    // Takes the larger value on each axis: a hint of 480x300 with a minimum of 500x280 gives
    // 500x300. The layout is activated again afterwards to spread the new size over the children.
    window->resize(window->sizeHint().expandedTo(window->minimumSizeHint()));
    if (window->layout()) window->layout()->activate();
    const QRectF f = F::frame(*window);
    // Printed before the picture is written, so the size is reported even when saving fails.
    line("ONBOARDING_REPORT size=" + F::size(f.width(), f.height()) +
         " ambiguous=" + F::boolean(F::hasAmbiguousLayout(*window)));
    std::string why;
    if (!writePng(bitmap(*window), path_, why)) return fail(why);
    return 0;
}

// Prints one of three forms: only the hidden state without the flag, "missing" when there is no
// card or no way to show it, and otherwise the full measurements with one line per button. It
// expects mainWindow to have shown the card and settled the layout already.
bool Report::savedCardLines(QWidget* container) {
    const bool saved = has(args_, "--saved-card");
    QWidget* card = d_.controls().recordingCard;
    if (!saved) {
        line("SAVED_CARD hidden=" + F::boolean(!card || card->isHidden()));
        return true;
    }
    if (!card || !s_.card.show) {
        line("SAVED_CARD missing");
        return true;
    }
    // Renaming can change the card's contents, so the layout is settled again before the frame is
    // read.
    if (has(args_, "--renaming") && s_.card.beginRenaming) {
        s_.card.beginRenaming();
        layOut(container);
    }
    QWidget* stage = d_.window() ? d_.window()->previewStage() : nullptr;
    const QRectF stageBounds = stage ? QRectF(0, 0, stage->width(), stage->height()) : QRectF();
    const QRectF f = F::frame(*card);
    std::vector<std::string> titles = s_.card.buttonTitles ? s_.card.buttonTitles() : std::vector<std::string>{};
    // Without a stage, insideStage is false. A missing isRenaming callback is likewise reported as
    // false instead of stopping the report.
    line("SAVED_CARD frame=" + F::rect(f.x(), f.y(), f.width(), f.height()) +
         " insideStage=" + F::boolean(stage && F::insetContains(stageBounds, 15, f)) +
         " renaming=" + F::boolean(s_.card.isRenaming && s_.card.isRenaming()) +
         " ambiguous=" + F::boolean(F::hasAmbiguousLayout(*card)) + " actions=" + F::textList(titles));
    if (s_.card.buttons) {
        for (QPushButton* b : s_.card.buttons()) {
            if (!b) continue;
            // Widths are whole numbers, so the half point makes any real shortfall count: 90
            // against a hint of 91 is clipped (90 < 90.5), while 90 against 90 is not (90 < 89.5
            // fails).
            line("SAVED_CARD_BUTTON " + F::shownTitle(b->text()) + " width=" + F::wholePoints(b->width()) +
                 " clipped=" + F::boolean(b->width() < b->sizeHint().width() - 0.5));
        }
    }
    return true;
}

// Copies the teleprompter into the container as an image, because rendering the container draws
// only its own children. The script is set before the panel is shown and laid out, so the image
// has the demo text. Returns 0, or the status from fail() when the panel is missing or cannot be
// drawn.
int Report::demoPrompter(QWidget* container) {
    if (s_.prompter.setScriptAndApply) s_.prompter.setScriptAndApply(kDemoScript);
    if (s_.prompter.show) s_.prompter.show();
    QWidget* panel = s_.prompter.panel ? s_.prompter.panel() : nullptr;
    // Without a contentView callback the panel itself is drawn. A callback that returns null is
    // treated as a missing teleprompter.
    QWidget* content = panel && s_.prompter.contentView ? s_.prompter.contentView() : panel;
    if (!panel || !content) return fail("demo teleprompter is missing.");
    layOut(panel);
    QImage image = bitmap(*content);
    if (image.isNull()) return fail("could not render demo teleprompter.");
    const QRect screenFrame(panel->mapToGlobal(QPoint(0, 0)), panel->size());
    // Goes through global coordinates because the panel need not share a parent with the
    // container. A panel at (500, 300) on screen over a container at (100, 80) lands at (400,
    // 220).
    const QRect inContainer(container->mapFromGlobal(screenFrame.topLeft()), screenFrame.size());
    QLabel* view = addImageView(container, image, inContainer);
    const QRectF f = F::frame(*view);
    // Without the callback the parent link is read from the widgets: the panel's window must have
    // a parent widget that belongs to the main window.
    const bool child = s_.prompter.isChildOfMainWindow
                           ? s_.prompter.isChildOfMainWindow()
                           : panel->window()->parentWidget() && panel->window()->parentWidget()->window() == d_.window();
    // Left out of display capture (0) unless asked to be capturable (read only, 1).
    const int sharing = s_.prompter.sharingType ? s_.prompter.sharingType()
                                                : (ScreenStreamConfigurationFactory::prompterPanelCapturable() ? 1 : 0);
    line("DEMO_PROMPTER sharingType=" + std::to_string(sharing) + " child=" + F::boolean(child) +
         " frame=" + F::rect(f.x(), f.y(), f.width(), f.height()));
    return 0;
}

// A missing snapshot is reported as a line and counts as success; false is returned only when the
// side picture cannot be written, with the reason in why.
bool Report::touchUpSection(QWidget* container, std::string& why) {
    TouchUpControl& control = d_.touchUpControl();
    const QImage snapshot = control.reportSnapshot();
    if (snapshot.isNull()) {
        line("TOUCH_UP_POPOVER missing");
        return true;
    }
    if (!writePng(snapshot, F::sidePicturePath(path_, "touchup.png"), why)) return false;
    // Converts pixels to layout units: a snapshot 600 pixels wide at ratio 2 takes up 300.
    const double w = snapshot.width() / snapshot.devicePixelRatio();
    const double h = snapshot.height() / snapshot.devicePixelRatio();
    QToolButton* button = control.button();
    // Without a button the anchor is an empty rectangle at the origin, which places the image near
    // the container's lower left corner.
    const QRectF b = button ? F::frameIn(*button, *container) : QRectF();
    // Above the button, centred on it, kept 8 points inside the container.
    const double x = std::min(std::max(b.center().x() - 0.5 * w, 8.0), container->width() - w - 8);
    const double yBottomLeft = b.bottom() + 6;  // maxY in bottom-left coordinates
    // Turns the bottom-left height into Qt's top-left one. With a container 700 high, a button top
    // at 50 and a snapshot 200 high, the image starts at 700 - 56 - 200 = 444 and ends at 644, 6
    // above the button's top edge at 650.
    const QRect topLeft(qRound(x), qRound(container->height() - yBottomLeft - h), qRound(w), qRound(h));
    addImageView(container, snapshot, topLeft);
    line("TOUCH_UP_POPOVER size=" + F::size(w, h) + " anchor=" + F::rect(b.x(), b.y(), b.width(), b.height()));
    return true;
}

// Prints the state that mainWindow has set up, so it must run after the flags are applied and the
// layout is settled. The window, menus and touch-up panel are checked for null, but the controls
// dereferenced directly here must exist.
void Report::remainingLines(QWidget* container) {
    MainWindowControls& c = d_.controls();
    MainWindow* window = d_.window();
    const QRectF cf = F::frame(*container);
    line("LAYOUT_REPORT size=" + F::size(cf.width(), cf.height()) +
         " ambiguous=" + F::boolean(F::hasAmbiguousLayout(*container)));

    if (has(args_, "--recording")) {
        PausedBadge& badge = *c.pausedBadge;
        const QRectF f = F::frame(badge);
        QWidget* parent = badge.parentWidget();
        const QRectF parentBounds = parent ? QRectF(0, 0, parent->width(), parent->height()) : QRectF();
        line("PAUSED_BADGE visible=" + F::boolean(!badge.isHidden()) + " frame=" + F::rect(f.x(), f.y(), f.width(), f.height()) +
             " insideStage=" + F::boolean(parent && F::insetContains(parentBounds, 15, f)) +
             " ambiguous=" + F::boolean(F::hasAmbiguousLayout(badge)) + " text=" + F::quoted(text(badge.reportText())));
    }
    // Without a take every item passes; the line is there in both cases.
    line("SPACE_PAUSE " + (s_.spacePauseReport ? s_.spacePauseReport() : std::string("missing")));

    QPushButton& pause = *c.pauseButton;
    line("SHORTCUT_HINTS record=" + F::quoted(F::shownTitle(c.recordButton->text())) +
         " recordTip=" + F::quoted(text(c.recordButton->toolTip())) + " pause=" + F::quoted(F::shownTitle(pause.text())) +
         " pauseFits=" + F::boolean(pause.isHidden() || pause.sizeHint().width() <= pause.width()) +
         " pauseTip=" + F::quoted(text(pause.toolTip())) + " status=" + F::quoted(text(c.statusLabel->fullText())) +
         " statusTruncated=" + F::boolean(c.statusLabel->width() < c.statusLabel->sizeHint().width()));

    if (QMenu* menu = s_.recordingMenu ? s_.recordingMenu() : nullptr) {
        // Validation runs when a menu is about to show: titles and enabling follow the take.
        Q_EMIT menu->aboutToShow();
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) continue;
            line("RECORDING_MENU " + F::shownTitle(a->text()) + "=" + F::shortcutText(*a) + " enabled=" + F::boolean(a->isEnabled()) +
                 " subtitle=" + F::quoted(text(a->toolTip() == a->text() ? QString() : a->toolTip())));
        }
    }

    // Both rectangles are measured in the container, which makes their edges comparable. A meter
    // at 500 with width 80 and a record button at 592 give a gap of 12; overlapping controls give
    // a negative one.
    const QRectF meter = F::frameIn(*c.audioMeter, *container);
    const QRectF record = F::frameIn(*c.recordButton, *container);
    line("RECORD_ROW pause=" + (pause.isHidden() ? std::string("hidden") : F::shownTitle(pause.text())) +
         " meterGap=" + F::wholePoints(record.left() - (meter.left() + meter.width())) + "pt" +
         " meterEnabled=" + F::boolean(c.audioMeter->inputAvailable()));

    // A missing widget is reported as not enabled. Qt also reports a widget as disabled when one
    // of its ancestors is, so locking a whole group shows up here.
    auto enabled = [](const QWidget* w) { return F::boolean(w && w->isEnabled()); };
    // Only the first button is read, so the ratio and resolution entries each speak for their row
    // through a single button.
    const QWidget* ratio = window && !window->ratioButtons().empty() ? window->ratioButtons().front() : nullptr;
    const QWidget* resolution = window && !window->resolutionButtons().empty() ? window->resolutionButtons().front() : nullptr;
    line("CONFIG_LOCK mode=" + enabled(c.modeControl) + " screenSource=" + enabled(c.chooseScreenButton) +
         " layout=" + enabled(c.screenLayoutControl) + " frame=" + enabled(c.cameraFrameControl) +
         " backdrop=" + enabled(c.canvasBackdropWell) + " zoom=" + enabled(c.zoomSlider) + " ratio=" + enabled(ratio) +
         " resolution=" + enabled(resolution) + " devices=" + enabled(c.captureOptionsButton) +
         " format=" + enabled(c.recordingFormatControl));

    TouchUpControl& touchUp = d_.touchUpControl();
    QToolButton* tub = touchUp.button();
    // Asks whether the button would be visible if the window were, so the answer does not depend
    // on the window being on screen.
    const bool tubShown = tub && window && tub->isVisibleTo(window);
    line("TOUCH_UP button=" + std::string(tubShown ? "visible" : "hidden") + " buttonEnabled=" + enabled(tub) + " " +
         (touchUp.panel() ? touchUp.panel()->reportDescription() : std::string("panel=missing")));

    const bool prores = d_.composition().composition().selectedRecordingFormat() == VideoRecordingFormat::proRes422;
    line("RECORDING_FORMAT selected=" + std::string(prores ? "proRes422" : "h264") +
         " detail=" + text(c.recordingFormatDetail->text()));

    QMenuBar* bar = s_.mainMenu ? s_.mainMenu() : (window ? window->menuBar() : nullptr);
    if (bar) {
        for (QAction* top : bar->actions()) {
            QMenu* sub = top->menu();
            std::string entries;
            if (sub) {
                for (QAction* a : sub->actions()) {
                    // Only entries with a shortcut are listed. A menu that has none still gets its
                    // line, with empty brackets.
                    if (a->isSeparator() || a->shortcut().isEmpty()) continue;
                    entries += (entries.empty() ? "" : " ") + F::shownTitle(a->text()) + "=" + F::shortcutText(*a);
                }
            }
            line("MAIN_MENU " + F::shownTitle(sub ? sub->title() : top->text()) + " [" + entries + "]");
        }
    }

    // This function owns the menu and deletes it after listing; it is read without being shown.
    std::unique_ptr<QMenu> options(d_.makeCaptureOptionsMenu());
    if (options) {
        for (QAction* a : options->actions()) {
            // A separator that carries text is a section heading, and one without text is a plain
            // dividing line.
            const std::string kind = a->isSeparator() ? (a->text().isEmpty() ? "separator" : "section") : "item";
            line("RECORD_MENU " + kind + " " + (a->isChecked() ? "\u2713" : " ") + " " + F::shownTitle(a->text()) +
                 " enabled=" + F::boolean(a->isEnabled()));
        }
    }
}

// Applies the flags, settles the layout, prints the lines and saves the picture. Each failure
// returns at once, so the lines printed before it remain but the main picture is not written.
int Report::mainWindow(bool screenMode, bool minimumSize) {
    const bool recording = has(args_, "--recording");
    // "--paused" has an effect only together with "--recording".
    const bool paused = recording && has(args_, "--paused");
    MainWindowControls& c = d_.controls();

    d_.enterMainInterface();
    MainWindow* window = d_.window();
    CompositionRoom& composition = d_.composition().composition();
    if (has(args_, "--prores")) composition.applyRecordingFormat(VideoRecordingFormat::proRes422, false);
    if (screenMode) {
        // The control and the composition are given the same index one after the other, so what is
        // displayed and what is composed agree. The frame style below is set the same way, and
        // "--cutout" counts only in screen mode.
        c.modeControl->setSelectedSegment(1);
        composition.captureModeChanged(1);
        c.chooseScreenButton->setText(QString::fromUtf8("Add Windows\u2026"));
        c.stopScreenButton->show();
        if (has(args_, "--cutout")) {
            c.cameraFrameControl->setSelectedSegment(2);
            composition.cameraFrameStyleChanged(2);
        }
    }
    d_.statusLine().setText("Preview active \u00B7 sample camera \u00B7 sample microphone");
    d_.state().cameraSessionReady = true;
    d_.updateConfigurationAvailability();
    // Comes after the availability update so that the record button ends up enabled whatever that
    // update decided.
    c.recordButton->setEnabled(true);
    if (has(args_, "--stage-dots") && window) window->setStageBackdropDotsOpacity(1);

    line("STAGE_BACKDROP presets=" + std::to_string(kStageBackdropPresets.size()) +
         " selected=" + std::to_string(d_.composition().backdrops().selectedStageBackdropIndex()) + " canvasWell=" +
         (c.canvasBackdropWell->popupMode() == QToolButton::MenuButtonPopup ? "expanded" : "other"));

    if (has(args_, "--touch-up")) {
        // Starts from the initial settings, so the report does not depend on touch-up values
        // chosen earlier.
        TouchUpSettings on = TouchUpSettings::initial();
        on.enabled = true;
        d_.touchUpControl().set(on);
    }

    // Indexed by the frame control's segment, so the order must match it; segment 2 is the one
    // "--cutout" selects. An index outside 0 to 3 prints "Rectangle", and a missing zoom or flip
    // group prints as visible.
    static const char* const kStyles[] = {"Rectangle", "Circle", "Cutout", "Hidden"};
    const int style = c.cameraFrameControl->selectedSegment();
    QWidget* zoomGroup = window ? window->group(MainWindow::Group::cameraZoom) : nullptr;
    QWidget* flipGroup = window ? window->group(MainWindow::Group::cameraFlip) : nullptr;
    line(std::string("OVERLAY_DECK frame=") + (style >= 0 && style < 4 ? kStyles[style] : kStyles[0]) +
         " zoom=" + (zoomGroup && zoomGroup->isHidden() ? "hidden" : "visible") +
         " flip=" + (flipGroup && flipGroup->isHidden() ? "hidden" : "visible") + " size=" +
         F::number(c.cameraSizeSlider->doubleMinimum()) + "\u2013" + F::number(c.cameraSizeSlider->doubleMaximum()));

    if (recording) {
        c.recordButton->setRecordingAppearance(true);
        // Set before the availability update so that the update runs with the take already in the
        // state.
        d_.state().reportRecordingState = TakeSnapshot{true, paused};
        d_.state().cameraSessionReady = true;
        d_.updateConfigurationAvailability();
        if (window) window->setPauseButtonShown(true);
        if (s_.setPauseButtonTitle) {
            s_.setPauseButtonTitle(paused);
        } else {
            c.pauseButton->setText(paused ? "Resume" : "Pause");
            c.pauseButton->setToolTip(paused ? "Resume recording (Space, or Ctrl+Alt+P from any app)"
                                             : "Pause recording (Space, or Ctrl+Alt+P from any app)");
        }
        c.pausedBadge->setVisible(paused);
        c.recordButton->setPausedAppearance(paused);
        c.audioMeter->setInputAvailable(true);
        if (s_.showRecordingStatusLine) s_.showRecordingStatusLine(paused, "01:12");
    }

    // Runs after the recording block, so with both flags the saved message is the later one set on
    // the status line.
    if (has(args_, "--saved-card") && s_.card.show) {
        const std::string take = RecordingsFolder::defaultFolder() + "/" + kSampleTake;
        s_.card.show(take, "01:12 \u00B7 48.2 MB \u00B7 " + RecordingsFolder::displayPath(RecordingsFolder::defaultFolder()));
        d_.statusLine().setText("Saved with audio \u00B7 " + RecordingsFolder::displayPath(take));
    }

    // Must come before the layout is settled, otherwise the frames would be measured at the old
    // size.
    if (minimumSize && window) window->resize(window->minimumSize());

    QWidget* container = window ? window->centralWidget() : nullptr;
    if (!container) return fail("the main window has no content view.");
    layOut(container);

    savedCardLines(container);

    if (demo_) {
        const auto at = std::find(args_.begin(), args_.end(), std::string("--demo-scene"));
        QImage image;
        // The argument after the flag is the image path. The search always finds the flag because
        // demo_ was set from the same arguments; if the flag is last, the image stays null and the
        // report fails below.
        if (at + 1 != args_.end()) {
            QImageReader reader(QString::fromStdString(*(at + 1)));
            // Applies the orientation stored in the image file, so a photo taken sideways appears
            // upright.
            reader.setAutoTransform(true);
            image = reader.read();
        }
        if (image.isNull()) return fail("--demo-scene requires a readable image path.");
        // Owned by the preview view, which becomes its parent.
        new FittedImageView(image, c.previewView);
        // Comes after "--stage-dots" has been handled, so the dots are hidden in a demo scene even
        // when both flags are given.
        if (window) window->setStageBackdropDotsOpacity(0);
        d_.statusLine().setText("Demo scene \u00B7 illustrated presenter \u00B7 no live capture");
    }

    if (has(args_, "--prompter")) {
        // The demo draws the teleprompter into the main picture, while the normal route leaves
        // lines and pictures to the panel's own report.
        if (demo_) {
            if (int status = demoPrompter(container)) return status;
        } else {
            if (s_.prompter.show) s_.prompter.show();
            if (s_.prompter.writeReport) {
                s_.prompter.writeReport(path_);
            } else {
                line("PROMPTER_REPORT panel missing");
            }
        }
    }

    std::string why;
    if (has(args_, "--touch-up") && !touchUpSection(container, why)) return fail(why);

    remainingLines(container);
    // Settles the layout once more, since images have been added and menu handlers have run since
    // the last time, and then draws the picture with them in it.
    layOut(container);
    if (!writePng(bitmap(*container), path_, why)) return fail(why);
    return 0;
}

}  // namespace

int writeLayoutReport(AppDelegate& delegate, const std::vector<std::string>& arguments, const std::string& outputPath,
                      bool screenMode, bool minimumSize, const LayoutReportSources& sources, std::ostream& out,
                      std::ostream& err) {
    Report report(delegate, arguments, outputPath, sources, out, err);
    // "--onboarding" takes precedence: screenMode and minimumSize are then ignored and the main
    // window is not set up.
    if (has(arguments, "--onboarding")) return report.onboarding();
    return report.mainWindow(screenMode, minimumSize);
}

}  // namespace vantory
