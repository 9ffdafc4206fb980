#include "app/rooms/StatusLineRoom.h"

#include "app/rooms/MainThread.h"
#include "app/ui/Controls.h"

namespace vantory {

void StatusLineRoom::setText(const std::string& text) {
    requireMainThread("StatusLineRoom::setText");
    label_.setFullText(QString::fromStdString(text));
}

std::string StatusLineRoom::text() const {
    requireMainThread("StatusLineRoom::text");
    return label_.fullText().toStdString();
}

}  // namespace vantory
