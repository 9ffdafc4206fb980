#pragma once

namespace vantory {

// A key press that reaches both the global grab and an in-window shortcut must act once: a
// second trigger of the same command from the other source within `window` seconds is the
// same press.
class KeyPressDeduplicator {
public:
    enum class Source { globalHotKey, windowShortcut };
    static constexpr double window = 0.3;
    // True when the trigger should act.
    bool accept(int command, Source source, double now) {
        const bool same = hasLast_ && lastCommand_ == command && lastSource_ != source && now - lastTime_ >= 0 &&
                          now - lastTime_ < window;
        if (same) {
            hasLast_ = false;
            return false;
        }
        hasLast_ = true;
        lastCommand_ = command;
        lastSource_ = source;
        lastTime_ = now;
        return true;
    }

private:
    bool hasLast_ = false;
    int lastCommand_ = 0;
    Source lastSource_ = Source::globalHotKey;
    double lastTime_ = 0;
};

}  // namespace vantory
