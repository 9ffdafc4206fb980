#pragma once
#include <functional>
#include <vector>

#include "app/logic/Availability.h"
#include "app/rooms/ShellState.h"

namespace vantory {

class MainWindow;
struct MainWindowControls;

// Applies the enabling tables to the controls. Anything that changes what may be enabled ends
// by calling one of the updates here; each reads the take's flags once. Main thread.
class AvailabilityRoom {
public:
    // `readTake` reads the recorder's recording and paused flags (a synchronous call onto its
    // capture queue); `microphone` fills the record-availability inputs.
    struct Sources {
        std::function<TakeSnapshot()> readTake;
        std::function<void(AvailabilityInputs&)> microphone;
        // Runs first in updateConfigurationAvailability() when output may be configured, with
        // the take as that update read it.
        std::function<void(TakeSnapshot)> applyCanvasOptions;
    };
    AvailabilityRoom(MainWindowControls& controls, ShellState& state, Sources sources);

    // The window, once built (rows and groups exist only then).
    void setWindow(MainWindow* window);

    // The inputs now, with the take read once (or as the caller already read it).
    AvailabilityInputs inputs(std::optional<TakeSnapshot> take = std::nullopt) const;
    bool canConfigureOutput(std::optional<TakeSnapshot> take = std::nullopt) const;
    bool canConfigureComposition(std::optional<TakeSnapshot> take = std::nullopt) const;

    void updateConfigurationAvailability();
    void updateModeSpecificControls();
    void updateRecordAvailability();

    // A rule of another room: runs with the same inputs at the end of every configuration
    // update (after the tables above are applied), so its controls follow the same snapshot.
    using Rule = std::function<void(const AvailabilityInputs&)>;
    void addRule(Rule rule);
    // Forgets every rule: the rooms they name are going away.
    void clearRules();
    // A rule for the record button and what depends on it: runs at the end of
    // updateRecordAvailability().
    void addRecordRule(Rule rule);

private:
    void applyModeControls(const AvailabilityInputs& in);
    void applyRecord(const AvailabilityInputs& in);

    MainWindowControls& c_;
    ShellState& state_;
    Sources sources_;
    MainWindow* window_ = nullptr;
    std::vector<Rule> rules_;
    std::vector<Rule> recordRules_;
};

}  // namespace vantory
