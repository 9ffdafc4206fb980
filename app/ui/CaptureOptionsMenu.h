#pragma once
#include <QMenu>
#include <functional>
#include <vector>

#include "app/logic/CaptureOptionsMenuModel.h"

namespace vantory {

// The capture-options menu's widgets from its model: section headers, checkable items with
// their enabled states and tooltips, a separator. A triggered item reports its action and tag.
QMenu* buildCaptureOptionsMenu(const std::vector<CaptureMenuEntry>& entries,
                               std::function<void(CaptureMenuAction, int tag)> onTriggered, QWidget* parent = nullptr);

}  // namespace vantory
