#pragma once
#include <string>

namespace vantory {

class PrompterFollowScroller;
class PrompterScrollGeometry;
class PrompterVoiceFollow;

// Reads 60 % of a script into the real aligner, three tokens per partial result, and ticks the
// real scroller on a virtual clock; then checks that the text settles on target, stays still,
// and re-anchors after a drag back. Main thread; never waits for real time.
namespace PrompterFollowSimulation {
std::string run(PrompterVoiceFollow& follow, PrompterFollowScroller& scroller, PrompterScrollGeometry& scrollView,
                const std::string& script);
}

}  // namespace vantory
