#pragma once
#include <string>
#include <vector>

namespace vantory {

// Space pauses and resumes a running take while Vantory is in front, unless the user is typing.
struct SpacePause {
    enum class Decision { pass = 0, toggle = 1, swallow = 2 };

    // What the key monitor knows about one key press.
    struct Facts {
        bool recording = false;  // a paused take counts as recording: Space resumes it
        bool isSpace = false;
        bool windowBelongs = false;  // the main window or one of its child windows
        bool qualityCheckRunning = false;
        bool typing = false;  // the focus is an editable text field
        // Shift, Control, Alt, Meta or AltGr held; Caps Lock, NumLock and the keypad do not count.
        bool commandModifiers = false;
        bool isAutoRepeat = false;
    };

    static Decision decide(const Facts& facts);
    static const char* word(Decision decision);

    // One entry of the self-check line: "name=word", wrong when the decision differs from the
    // expected one or no event could be made.
    struct ReportItem {
        std::string name;
        bool hasEvent = true;
        Decision decision = Decision::pass;
        Decision expected = Decision::pass;
    };
    // "main=toggle held=swallow ... ok=true"
    static std::string reportLine(const std::vector<ReportItem>& items);
};

}  // namespace vantory
