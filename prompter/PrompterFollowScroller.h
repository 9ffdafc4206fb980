#pragma once
#include <memory>
#include <optional>

#include "prompter/PrompterFollowSpring.h"
#include "prompter/PrompterScrollGeometry.h"

namespace vantory {

class PrompterVoiceFollow;

// Keeps the next unread word on a reading line at 0.42 of the visible height, moving the text
// with a spring, and dims what has been read. A scroll by hand pauses following for 0.6 s and
// moves the aligner to what then sits on the reading line. Main thread only; it sees the views
// only through their geometry, which the panel hands it.
class PrompterFollowScroller {
public:
    static constexpr double readingLine = 0.42;
    static constexpr double manualPause = 0.6;
    static constexpr double maximumStep = 0.25;
    static constexpr double manualTolerance = 1;
    static constexpr double scrollThreshold = 0.25;

    struct CachedTarget {
        int location = 0;
        double offset = 0;
    };

    void attach(std::shared_ptr<PrompterScrollGeometry> geometry) { geometry_ = std::move(geometry); }
    PrompterScrollGeometry* geometry() const { return geometry_.get(); }

    void begin(PrompterVoiceFollow& follow);
    void tick(PrompterVoiceFollow& follow, double now);
    std::optional<double> target(PrompterVoiceFollow& follow);
    double snap(PrompterVoiceFollow& follow);
    void refreshDimming(PrompterVoiceFollow& follow);
    void clearDimming();
    void textGeometryChanged();
    void resetToTop();
    // After a change of layout moved the view (a resize that clamps the offset): that move is
    // not the presenter's, so it becomes the last applied offset.
    void adoptLayoutOffset();

    const PrompterColor& dimColor() const { return dimColor_; }
    void setDimColor(const PrompterColor& color) {
        dimColor_ = color;
        dimmedUpTo = -1;
    }

    PrompterFollowSpring spring;
    std::optional<double> lastApplied;
    std::optional<double> lastTick;
    double manualUntil = 0;
    std::optional<CachedTarget> cachedTarget;
    int dimmedUpTo = -1;

private:
    double readingLineDistance() const;
    double clamp(double target) const;
    void reanchor(PrompterVoiceFollow& follow, double y);

    std::shared_ptr<PrompterScrollGeometry> geometry_;
    PrompterColor dimColor_;
};

}  // namespace vantory
