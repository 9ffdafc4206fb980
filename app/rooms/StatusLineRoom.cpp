#include "app/rooms/StatusLineRoom.h"

#include "app/rooms/MainThread.h"
#include "app/ui/Controls.h"

namespace vantory {

void StatusLineRoom::setText(const std::string& text) {
    requireMainThread("StatusLineRoom::setText");
    label_.setFullText(QString::fromStdString(text));
    for (const auto& o : observers_) o(text);
}

void StatusLineRoom::addObserver(std::function<void(const std::string&)> observer) {
    requireMainThread("StatusLineRoom::addObserver");
    observers_.push_back(std::move(observer));
}

std::string StatusLineRoom::text() const {
    requireMainThread("StatusLineRoom::text");
    return label_.fullText().toStdString();
}

}  // namespace vantory
