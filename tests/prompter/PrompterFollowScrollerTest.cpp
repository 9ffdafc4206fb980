/*
 * Drives the follow spring on its own, then the scroller that uses it, against a fake geometry
 * instead of real views. In the fixture a voice follower holds the script and the reading
 * position; the scroller turns the aligner's next character location into a target offset, and
 * tick and snap move the geometry towards it. The tests change the geometry's offset, size or
 * views directly to play a manual scroll, a resize or a missing view. Time is handed to tick as
 * plain seconds, so nothing waits on a real clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "FakeScrollGeometry.h"
#include "prompter/PrompterFollowScroller.h"
#include "prompter/PrompterFollowSpring.h"
#include "prompter/PrompterVoiceFollow.h"

namespace vantory {
namespace {

using testing::FakeScrollGeometry;

// Each row sets offset and velocity, takes one step and compares the result. In the second row 100
// pt are left while 5000 pt/s over 0.25 s would cover 1250 pt, so the spring has to stop on the
// target with velocity 0 instead of swinging past it.
TEST(PrompterFollowSpringTest, SnapsOvershootsAndMoves) {
    struct Case {
        const char* name;
        double offset, velocity, target, dt;
        double expectedOffset;  // NAN: strictly between start and target
        double expectedVelocity;
    };
    const Case cases[] = {
        {"close and slow snaps", 0.2, 1, 0, 1.0 / 60, 0, 0},
                {"a step that would cross lands on target", -100, 5000, 0, 0.25, 0, 0},
        {"far away moves towards the target", 0, 0, 500, 1.0 / 60, NAN, NAN},
        {"a negative step is no step", 0, 0, 500, -1, 0, 0},
    };
    // Same distance of 0.2 as the first row, but velocity 5 instead of 1: snapping depends on
    // both, or a spring passing quickly through its target would stop dead.
    PrompterFollowSpring fast;
    fast.offset = 0.2;
    fast.velocity = 5;
    EXPECT_NE(fast.step(0, 1.0 / 60), 0) << "close but fast is not snapped";
    for (const auto& c : cases) {
        PrompterFollowSpring s;
        s.offset = c.offset;
        s.velocity = c.velocity;
        const double r = s.step(c.target, c.dt);
        EXPECT_EQ(r, s.offset) << c.name;
        // NAN equals nothing, itself included, so it needs isnan. Such a row asks just that the
        // spring moved and came nearer to the target.
        if (std::isnan(c.expectedOffset)) {
            EXPECT_GT(std::abs(r - c.offset), 0) << c.name;
            EXPECT_LT(std::abs(r - c.target), std::abs(c.offset - c.target)) << c.name;
        } else {
            EXPECT_DOUBLE_EQ(r, c.expectedOffset) << c.name;
            EXPECT_DOUBLE_EQ(s.velocity, c.expectedVelocity) << c.name;
        }
    }
}

TEST(PrompterFollowSpringTest, VelocityIsBoundedAndTheSpringSettles) {
    PrompterFollowSpring s;
    s.step(100000, 0.25);
    EXPECT_LE(std::abs(s.velocity), 900);
    PrompterFollowSpring t;
    // 600 steps are 10 s. The exact comparisons below can hold because a close and slow spring
    // snaps, rather than creeping up on 300.
    for (int i = 0; i < 600; ++i) t.step(300, 1.0 / 60);
    EXPECT_DOUBLE_EQ(t.offset, 300);
    EXPECT_DOUBLE_EQ(t.velocity, 0);
}

// 40 pt lines of 10 characters; the visible height 200 puts the reading line at 84 - 30 = 54 pt
// into the text container below the scroll offset.
class PrompterFollowScrollerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string script;
        // Each word and its space take 6 characters, so word n starts at 6n and the script is 40 *
        // 6 - 1 = 239 long. The geometry works from a character count and has to be given the same
        // length.
        for (int i = 0; i < 40; ++i) script += "word" + std::to_string(i % 10) + " ";
        script.pop_back();
        follow->setScript(script);
        geometry->characters = static_cast<int>(script.size());
        scroller.attach(geometry);
        follow->onProgress = [this] { ++progress; };
    }
    std::shared_ptr<PrompterVoiceFollow> follow = PrompterVoiceFollow::create();
    std::shared_ptr<FakeScrollGeometry> geometry = std::make_shared<FakeScrollGeometry>();
    PrompterFollowScroller scroller;
    int progress = 0;
};

TEST_F(PrompterFollowScrollerTest, TargetPutsTheNextWordOnTheReadingLine) {
    follow->reposition(26);  // "word4" at 36, on line 3
    const int next = follow->aligner().nextCharacterLocation();
    auto t = scroller.target(*follow);
    ASSERT_TRUE(t);
    const auto line = *geometry->linePosition(next);
    EXPECT_DOUBLE_EQ(*t, line.top + line.height * line.fraction - (0.42 * 200 - 30));
    // Cached per location: a changed geometry is not seen until it is invalidated.
    geometry->lineHeight = 80;
    EXPECT_DOUBLE_EQ(*scroller.target(*follow), *t);
    scroller.textGeometryChanged();
    EXPECT_NE(*scroller.target(*follow), *t);
    geometry->textView = false;
    scroller.textGeometryChanged();
    EXPECT_FALSE(scroller.target(*follow));
}

TEST_F(PrompterFollowScrollerTest, TicksCapTheStepAndTheFirstTickDoesNotMove) {
    follow->reposition(200);
    scroller.begin(*follow);
    // With no earlier tick to measure from, the step is 0 and not the 100 s on the clock.
    scroller.tick(*follow, 100);
    EXPECT_EQ(geometry->offset, 0) << "first tick after begin advances by 0";
    // A 2 s gap advances like a 0.25 s step.
    PrompterFollowSpring reference;
    const double target = std::clamp(*scroller.target(*follow), 0.0, geometry->largestOffset());
    reference.step(target, 0.25);
    scroller.tick(*follow, 102);
    EXPECT_NEAR(scroller.spring.offset, reference.offset, 1e-9);
    // The spring keeps its fraction while the view and lastApplied get the rounded value, so the
    // next tick compares like with like when it looks for a manual scroll.
    EXPECT_EQ(geometry->offset, std::round(reference.offset));
    EXPECT_EQ(*scroller.lastApplied, geometry->offset);
}

TEST_F(PrompterFollowScrollerTest, AManualScrollOverOnePointPausesAndReanchors) {
    struct Case {
        double by;
        bool manual;
    };
    for (const Case c : {Case{1.0, false}, Case{1.5, true}, Case{-1.5, true}}) {
        follow->reposition(0);
        scroller.lastApplied.reset();  // no scroll of ours yet
        geometry->offset = 200;
        scroller.begin(*follow);  // moved since the last scroll of ours: re-anchors at 200
        const int anchored = follow->aligner().nextCharacterLocation();
        EXPECT_EQ(anchored, *geometry->characterOffset(200 + 54)) << "begin re-anchors at the reading line";
        // begin has just re-anchored the aligner, so the count restarts here and shows the tick's
        // own reports alone.
        progress = 0;
        geometry->offset = 200 + c.by;
        scroller.tick(*follow, 50);
        if (c.manual) {
            EXPECT_EQ(progress, 1) << c.by;
            // 50 + 0.6; the tick at 50.5 below is still inside the hold.
            EXPECT_DOUBLE_EQ(scroller.manualUntil, 50.6) << c.by;
            EXPECT_EQ(*scroller.lastApplied, 200 + c.by);
            // Held still for 0.6 s, then following resumes.
            scroller.tick(*follow, 50.5);
            EXPECT_EQ(geometry->offset, 200 + c.by) << c.by;
        } else {
            EXPECT_EQ(progress, 0) << c.by;
            EXPECT_EQ(scroller.manualUntil, 0);
        }
    }
}

TEST_F(PrompterFollowScrollerTest, TargetsAreClampedToTheScrollableRange) {
    scroller.begin(*follow);
    follow->reposition(100000);  // the end
    EXPECT_DOUBLE_EQ(scroller.snap(*follow), geometry->largestOffset());
    // A text shorter than the view: every target clamps to 0.
    geometry->characters = 12;
    follow->setScript("word1 word2.");
    scroller.textGeometryChanged();
    follow->reposition(6);
    EXPECT_EQ(geometry->largestOffset(), 0);
    EXPECT_EQ(scroller.snap(*follow), 0);
    // An empty script: the line is (0, 0, 0), the target the negative reading-line distance.
    follow->setScript("");
    geometry->characters = 0;
    scroller.textGeometryChanged();
    // Raw targets are not clamped: here 0 - 54 = -54, which snap then raises to 0.
    EXPECT_DOUBLE_EQ(*scroller.target(*follow), -(0.42 * 200 - 30 - 0));
    EXPECT_EQ(scroller.snap(*follow), 0);
}

TEST_F(PrompterFollowScrollerTest, DimmingIsIdempotentAndFollowsTheColour) {
    scroller.refreshDimming(*follow);
    follow->reposition(12);  // two tokens read: "word0 word1"
    scroller.refreshDimming(*follow);
    scroller.refreshDimming(*follow);
    // "word0 word1" is 5 + 1 + 5 = 11 characters, the space after it left out. The repeated
    // refresh adds no call because neither length nor colour changed.
    EXPECT_EQ(geometry->dimCalls, (std::vector<int>{0, 11}));
    scroller.setDimColor(PrompterColor{1, 1, 1, 0.42});
    scroller.refreshDimming(*follow);
    EXPECT_EQ(geometry->dimCalls.back(), 11);
    EXPECT_EQ(geometry->dimCalls.size(), 3u);
    EXPECT_EQ(geometry->lastColor, (PrompterColor{1, 1, 1, 0.42}));
    follow->rewind();
    scroller.refreshDimming(*follow);
    EXPECT_EQ(geometry->dimCalls.back(), 0) << "position 0 removes all dimming";
}

TEST_F(PrompterFollowScrollerTest, AResizeThatClampsTheOffsetIsNotAManualScroll) {
    geometry->offset = geometry->largestOffset();
    scroller.begin(*follow);
    follow->reposition(100000);
    const int before = follow->aligner().position();
    geometry->visible = 400;  // taller view: the view clamps its offset
    geometry->scrollTo(geometry->offset);
    // Takes the clamped offset as the scroller's own. Without it the next tick would see the view
    // far from lastApplied, pause and re-anchor the aligner.
    scroller.adoptLayoutOffset();
    progress = 0;
    scroller.tick(*follow, 10);
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(scroller.manualUntil, 0);
    EXPECT_EQ(follow->aligner().position(), before) << "the aligner stays where the voice put it";
}

TEST_F(PrompterFollowScrollerTest, NothingHappensWithoutViews) {
    geometry->scrollView = false;
    geometry->textView = false;
    scroller.begin(*follow);
    scroller.tick(*follow, 1);
    EXPECT_EQ(scroller.snap(*follow), 0);
    scroller.clearDimming();
    EXPECT_TRUE(geometry->dimCalls.empty());
}

}  // namespace
}  // namespace vantory
