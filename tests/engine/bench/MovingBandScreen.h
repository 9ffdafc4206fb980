#pragma once
// The benchmarks' synthetic screen: 2560 x 1440 at 30 fps with a band moving across it, handed
// to a recorder on a thread of its own until `stop` is set.
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/Recorder.h"
#include "platform/core/HostClock.h"
#include "platform/core/PixelBuffer.h"
#include "platform/core/SampleBuffer.h"

namespace vantory::bench {

inline std::thread feedMovingBandScreen(Recorder& recorder, std::atomic<bool>& stop, std::atomic<int>* offered = nullptr) {
    return std::thread([&recorder, &stop, offered] {
        PixelBufferPool pool(2560, 1440, 6);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; !stop; ++i) {
            next += std::chrono::microseconds(33333);
            std::this_thread::sleep_until(next);
            PixelBufferRef p = pool.create();
            if (!p) continue;
            p->fill(60, 50, 40, 255);
            const int x0 = (i * 16) % 2400;
            for (int y = 0; y < 1440; y += 2)
                for (int x = x0; x < x0 + 160; ++x) p->pixel(x, y)[1] = 220;
            recorder.handleScreenSampleBuffer(SampleBuffer::makeVideo(p, HostClock::shared().nowTime(), MediaTime(1, 30)));
            if (offered) ++*offered;
        }
    });
}

}  // namespace vantory::bench
