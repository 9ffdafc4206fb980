#pragma once
// Every public method of a room starts with requireMainThread(): a call from another thread
// stops the process.
#include "platform/core/MainQueue.h"
