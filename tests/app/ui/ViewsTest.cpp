/*
 * Checks the preview view and several small widgets by calling their setters and reading back the
 * geometry, colours and texts they report. The preview view keeps camera frames and composed
 * frames on separate layers, and its modes together with the arrival of frames decide which layer
 * is visible. Mouse events are delivered to it directly, and the level meter reads a clock
 * variable that the test advances by hand, so nothing here sleeps. Pixel checks grab the shown
 * view and compare it with the source picture.
 */
#include <gtest/gtest.h>

#include <QMouseEvent>

#include "app/ui/AudioLevelMeter.h"
#include "app/ui/Controls.h"
#include "app/ui/PreviewView.h"
#include "app/ui/SurfaceView.h"
#include "tests/app/QtTestApp.h"

namespace vantory {
namespace {

class ViewsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::ensureQApplication(); }
    // A new QImage has uninitialised pixels, so the fill is what makes the frame a defined, solid
    // picture.
    static QImage frame(int w, int h, QColor c) {
        QImage i(w, h, QImage::Format_ARGB32_Premultiplied);
        i.fill(c);
        return i;
    }
};

TEST_F(ViewsTest, SoftwareZoomTwoShowsTheCentralHalfOfTheCamera) {
    PreviewView view;
    view.resize(640, 360);
    view.setCameraFrame(frame(1280, 720, Qt::red));
    view.setSoftwareZoom(2);
    // Zoom enlarges the layer around the view's centre. At zoom 2 the 640 x 360 view gets a 1280 x
    // 720 layer at (-320, -180), so one layer pixel is one camera pixel and the view's edges fall
    // on camera columns 320 and 960 and rows 180 and 540.
    const QRectF r = view.cameraLayerRect();
    // The view's bounds, mapped back into the camera picture.
    const double sx = 1280 / r.width(), sy = 720 / r.height();
    EXPECT_DOUBLE_EQ((0 - r.left()) * sx, 320);
    EXPECT_DOUBLE_EQ((640 - r.left()) * sx, 960);
    EXPECT_DOUBLE_EQ((0 - r.top()) * sy, 180);
    EXPECT_DOUBLE_EQ((360 - r.top()) * sy, 540);
    // The composed layer is never zoomed: a 16:9 canvas in a square view fits on black bars.
    view.resize(400, 400);
    view.setScreenMode(true);
    view.displayComposedFrame(frame(1920, 1080, Qt::blue));
    // The zoom is still 2 here. A width of 400 at 16:9 gives a height of 225, and the remaining
    // 175 is split into two bars of 87.5.
    EXPECT_EQ(view.sampleLayerRect(), QRectF(0, 87.5, 400, 225));
}

TEST_F(ViewsTest, AComposedFrameOfTheViewsOwnSizeIsShownPixelForPixel) {
    PreviewView view;
    std::vector<QSize> told;
    // Hooked up before the resize and show that can trigger it. More than one size may be reported
    // on the way, so the last one is what counts.
    view.onPixelSizeChanged = [&](QSize s) { told.push_back(s); };
    view.resize(320, 200);
    view.show();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), QSize(320, 200));
    EXPECT_EQ(view.pixelSize(), QSize(320, 200));
    // A one-pixel checkerboard drawn for the view (the canvas fitted into it) shows unblurred,
    // between black bars.
    QImage board(320, 180, QImage::Format_ARGB32_Premultiplied);
    // Neighbouring pixels differ in colour, so scaling or a shift by a fraction of a pixel would
    // blend or swap them and fail the comparison.
    for (int y = 0; y < 180; ++y)
        for (int x = 0; x < 320; ++x) board.setPixel(x, y, (x + y) % 2 ? 0xffffffff : 0xff203040);
    view.setScreenMode(true);
    view.displayComposedFrame(board);
    EXPECT_EQ(view.sampleLayerRect(), QRectF(0, 10, 320, 180));
    // The grabbed picture has the same coordinates as the widget at a device pixel ratio of 1,
    // which the exact comparison below relies on.
    const QImage shown = view.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The odd step of 7 makes the samples alternate between both colours: (20, 20) is dark and
    // (27, 20) is white. Board row y appears at y + 10 because the 200 high view leaves a 10 pixel
    // bar above the 180 high picture.
    for (int y = 20; y < 180; y += 7)
        for (int x = 20; x < 300; x += 7) ASSERT_EQ(shown.pixel(x, y + 10), board.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(qGray(shown.pixel(160, 4)), 0) << "the bar above the picture";
}

TEST_F(ViewsTest, TouchUpKeepsTheCameraLayerUntilTheFirstComposedFrame) {
    PreviewView view;
    view.resize(320, 180);
    // Without composed preview, camera-only mode ignores composed frames.
    view.displayComposedFrame(frame(16, 9, Qt::blue));
    EXPECT_FALSE(view.hasComposedFrame());
    // Switching composed preview on does not swap the layers yet. The camera stays visible until
    // there is a composed frame to take its place, so the preview has no gap.
    view.setComposedCameraPreview(true);
    EXPECT_TRUE(view.cameraLayerVisible());
    EXPECT_FALSE(view.sampleLayerVisible());
    view.displayComposedFrame(frame(16, 9, Qt::blue));
    EXPECT_FALSE(view.cameraLayerVisible());
    EXPECT_TRUE(view.sampleLayerVisible());
    // Off again: the camera is back at once and the composed frame is dropped.
    view.setComposedCameraPreview(false);
    EXPECT_TRUE(view.cameraLayerVisible());
    EXPECT_FALSE(view.sampleLayerVisible());
    EXPECT_FALSE(view.hasComposedFrame());
    // Leaving screen mode drops the last screen frame; returning shows black until the next.
    view.setScreenMode(true);
    view.displayComposedFrame(frame(16, 9, Qt::blue));
    view.setScreenMode(false);
    view.setScreenMode(true);
    // Screen mode shows the composed layer even with no frame to draw, unlike the composed camera
    // preview above, which waits for one.
    EXPECT_TRUE(view.sampleLayerVisible());
    EXPECT_FALSE(view.hasComposedFrame());
}

TEST_F(ViewsTest, DragsAreNormalisedFromTheBottomLeftAndOnlyInScreenMode) {
    PreviewView view;
    view.resize(200, 100);
    std::vector<QPointF> began, moved;
    int ended = 0;
    view.onDragBegan = [&](QPointF p) { began.push_back(p); };
    view.onDragMoved = [&](QPointF p) { moved.push_back(p); };
    view.onDragEnded = [&] { ++ended; };
    // Delivers a left-button event straight to the view, so callbacks have run by the time it
    // returns. The buttons argument is the state after the event, which is why a release passes
    // NoButton.
    auto send = [&](QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, view.mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &e);
    };
    // In camera mode the same press and release must report no drag at all.
    send(QEvent::MouseButtonPress, {50, 25}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {50, 25}, Qt::NoButton);
    EXPECT_TRUE(began.empty());
    EXPECT_EQ(ended, 0);
    view.setScreenMode(true);
    send(QEvent::MouseButtonPress, {50, 25}, Qt::LeftButton);
    send(QEvent::MouseMove, {260, -40}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {260, -40}, Qt::NoButton);
    ASSERT_EQ(began.size(), 1u);
    // In a 200 x 100 view, x is 50 / 200 = 0.25, and y is flipped to 1 - 25 / 100 = 0.75.
    EXPECT_EQ(began[0], QPointF(0.25, 0.75));
    ASSERT_EQ(moved.size(), 1u);
    // The pointer has left the view at (260, -40), which would give 1.3 and 1.4, so both are
    // clamped to 1.
    EXPECT_EQ(moved[0], QPointF(1, 1));
    EXPECT_EQ(ended, 1);
    // An empty view has no size to divide by and answers with the origin.
    view.resize(0, 0);
    EXPECT_EQ(view.normalisedPoint({10, 10}), QPointF(0, 0));
}

TEST_F(ViewsTest, MeterOnATestClock) {
    AudioLevelMeter meter;
    double now = 50;
    // The meter reads the variable through this reference, so raising it is how time passes in the
    // test.
    meter.clock = [&] { return now; };
    auto lit = [&] {
        int n = 0;
        // Segments stay in the list when they are not lit, and the lit ones are told apart by
        // being fully opaque.
        for (const auto& s : meter.segments()) n += s.color.alphaF() > 0.99 ? 1 : 0;
        return n;
    };
    EXPECT_EQ(meter.iconSymbol(), "mic.slash.fill");
    meter.setInputAvailable(true);
    EXPECT_EQ(meter.iconSymbol(), "mic.fill");
    meter.setTargetLevel(1);
    meter.startDecayTimerIfNeeded();
    EXPECT_TRUE(meter.isAnimating());
    meter.step();
    // The bar climbs towards its target with elapsed time instead of jumping: at target level 1
    // the first step lights 8 of 13 segments, and a thirtieth of a second later 10 are lit.
    EXPECT_EQ(lit(), 8);
    now += 1.0 / 30;
    meter.step();
    EXPECT_EQ(lit(), 10);
    ASSERT_EQ(meter.segments().size(), 13u);
    EXPECT_NEAR(meter.segments()[0].rect.x(), 21, 1e-9);
    // The input going away empties the bar at once and the timer stops on its next tick.
    meter.setInputAvailable(false);
    EXPECT_EQ(lit(), 0);
    meter.step();
    EXPECT_FALSE(meter.isAnimating());
    // Silence draws nothing; a meter of 45 wide draws nothing at all.
    meter.setInputAvailable(true);
    meter.setTargetLevel(0);
    meter.startDecayTimerIfNeeded();
    meter.step();
    EXPECT_EQ(lit(), 0);
    EXPECT_FALSE(meter.isAnimating());
    meter.setFixedSize(45, 14);
    EXPECT_TRUE(meter.segments().empty());
}

TEST_F(ViewsTest, RecordButtonLooksAndCanvasButtonDimming) {
    PrimaryRecordButton record;
    EXPECT_EQ(record.text(), QString::fromUtf8("\u25CF  Record"));
    EXPECT_EQ(record.toolTip(), "Start recording (Ctrl+Alt+R, from any app)");
    record.setPausedAppearance(true);  // before a take: nothing
    EXPECT_FALSE(record.isPausedAppearance());
    record.setRecordingAppearance(true);
    EXPECT_EQ(record.text(), QString::fromUtf8("\u25A0  Stop"));
    EXPECT_TRUE(record.isPulsing());
    // Pausing takes effect now that a take is running. It stops the pulse and fades the
    // background, and ending the pause starts the pulse again.
    record.setPausedAppearance(true);
    EXPECT_FALSE(record.isPulsing());
    EXPECT_NEAR(record.currentBackground().alphaF(), 0.55, 0.01);
    record.setPausedAppearance(false);
    EXPECT_TRUE(record.isPulsing());
    // This is a plain field, so the tooltip needs the refresh call to pick up the change.
    record.shortcutIsGlobal = false;
    record.refreshTitle();
    EXPECT_EQ(record.toolTip(), "Stop recording (Ctrl+Alt+R)");

    CanvasPresetButton b(2, "1:1");
    b.selected = true;
    b.updateAppearance();
    const QColor selected = b.backgroundColor();
    b.setEnabled(false);
    // A disabled button is dimmed as a whole through its opacity. Its background colour stays the
    // same, so the selected preset can still be recognised.
    EXPECT_EQ(b.drawnOpacity(), 0.45);
    EXPECT_EQ(b.backgroundColor(), selected);
}

TEST_F(ViewsTest, PausedBadgeTextsAndClicksPassThrough) {
    PausedBadge badge;
    EXPECT_EQ(badge.reportText(), QString::fromUtf8("Paused | Not recording \u00B7 Space or Ctrl+Alt+P to resume"));
    // Clicks go through to what lies beneath the badge, and with no focus policy it cannot take
    // the keyboard focus from another widget.
    EXPECT_TRUE(badge.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(badge.focusPolicy(), Qt::NoFocus);
    SurfaceView stage(SurfaceView::Style::previewStage);
    EXPECT_EQ(stage.backgroundColor(), QColor::fromRgbF(0.055, 0.055, 0.055));
    // A custom colour takes precedence over the one from the style once the appearance is updated.
    stage.customBackground = QColor(10, 20, 30);
    stage.updateAppearance();
    EXPECT_EQ(stage.backgroundColor(), QColor(10, 20, 30));
}

}  // namespace
}  // namespace vantory
