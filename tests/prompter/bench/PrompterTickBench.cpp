// The teleprompter's 60 Hz tick while following a 10,000-word script: dimming, spring step,
// scroll and the repaint through the fade mask, timed on the main thread; beside it a bare
// QTextEdit with the same text scrolled by the same offsets and repainted. Run pinned:
//   taskset -c 0-7 scripts/test-env.sh build/tests/prompter/bench/bench_prompter_tick
#include <QApplication>
#include <QScrollBar>
#include <QTextEdit>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/core/Files.h"
#include "platform/core/HostClock.h"
#include "platform/core/MainQueue.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/core/ResultLine.h"
#include "platform/core/UserDefaults.h"
#include "prompter/ui/TeleprompterController.h"

using namespace vantory;

namespace {

// Builds the same 10,000 words on every run, because the seed is fixed, so timings from different
// runs lay out and paint the same text. A blank line after each 50 words gives 200 paragraphs.
std::string script10k() {
    const char* words[] = {"every", "take", "starts", "with", "a", "clear", "idea", "and", "the", "camera",
                           "listens", "while", "you", "speak", "slowly", "through", "each", "thought", "on", "screen"};
    std::string s;
    unsigned seed = 7;
    for (int i = 0; i < 10000; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. The index comes
        // from the upper bits because the low bits of such a generator repeat after short periods.
        // The first step from 7 gives 3429651764, whose upper half 52332 leaves 12 modulo 20, so
        // the script begins with "you". The 20 must stay equal to the length of words.
        seed = seed * 1103515245u + 12345u;
        s += words[(seed >> 16) % 20];
        // The full stop is tested before the comma, so it wins where both fall together: word 299
        // is last in its paragraph and also has remainder 11 modulo 12.
        if (i % 50 == 49) s += ".\n\n";
        else s += (i % 12 == 11) ? ", " : " ";
    }
    return s;
}

struct Stats {
    double p50, p95, max;
};
// Takes a copy, so sorting leaves the caller's samples in tick order. There must be at least one
// sample; with 1200 the median is index 600 and p95 index 1140, leaving 59 samples above it.
Stats stats(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 95 / 100], ms.back()};
}

double elapsedMs(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    // Both variables must be set before QApplication is constructed, since Qt reads them while
    // starting. A platform chosen by the caller is kept, while the font DPI is forced so that
    // point sizes give the same pixels everywhere.
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("QT_FONT_DPI", "96", 1);
    QApplication app(argc, argv);
    QFont font("DejaVu Sans");
    font.setPointSize(10);
    app.setFont(font);
    MainQueue::install(std::make_shared<QtMainQueue>());
    // Animation time comes from this clock, which the loop advances by 1/60 s per tick, while
    // costs are measured on the real steady clock. A slow machine therefore replays the same
    // motion.
    auto clock = std::make_shared<TestClock>(1000);
    HostClock::installForTesting(clock);
    auto folder = TemporaryFolder::make("prompter-bench");
    UserDefaults defaults(folder->path());
    const std::string script = script10k();
    const int ticks = 1200;
    bool allWithin = true;

    for (double size : {34.0, 60.0}) {
        // The host is declared before the controller, so the controller is destroyed first and the
        // widgets it is attached to are still there.
        QWidget host;
        host.setGeometry(0, 0, 1000, 600);
        auto* stage = new QWidget(&host);
        stage->setGeometry(0, 40, 1000, 560);
        host.show();
        TeleprompterController t(false, false, &defaults);
        t.attach(&host, stage);
        t.script = script;
        t.show();
        t.fontSlider->setDoubleValue(size);
        QCoreApplication::processEvents();
        t.setFollowVoiceForDiagnostics(true, std::nullopt);
        auto& follow = *t.voiceFollow;
        const auto tokens = follow.aligner().tokens();
        t.followScroller.begin(follow);

        std::vector<double> panelMs, offsets, dimMs, tickMs;
        int token = 0;
        for (int i = 0; i < ticks; ++i) {
            clock->advance(1.0 / 60);
            const auto start = std::chrono::steady_clock::now();
            if (i % 15 == 0) {
                // A partial result every quarter second moves the reading on by three words.
                token = std::min(token + 3, static_cast<int>(tokens.size()) - 1);
                // The token is advanced before use, so the first tick already moves to token 3.
                // Over 1200 ticks this happens 80 times and reaches token 240.
                follow.reposition(tokens[static_cast<size_t>(token)].range.location);
            }
            const auto mid0 = std::chrono::steady_clock::now();
            t.followScroller.tick(follow, clock->now());
            const auto mid1 = std::chrono::steady_clock::now();
            // What the event loop paints after the tick: the regions the tick made dirty.
            QCoreApplication::processEvents();
            // Only 80 of the 1200 samples contain a reposition. That is 6.7 %, more than the 5 %
            // above p95, so the reported p95 falls among the repositions as long as they cost more
            // than the empty spans.
            dimMs.push_back(std::chrono::duration<double, std::milli>(mid0 - start).count());
            tickMs.push_back(std::chrono::duration<double, std::milli>(mid1 - mid0).count());
            panelMs.push_back(elapsedMs(start));
            offsets.push_back(t.textView->verticalScrollBar()->value());
        }

        // The baseline: the same text in a bare QTextEdit of the same size, the same scrolls.
        QTextEdit bare;
        bare.setGeometry(0, 0, t.textView->width(), t.textView->height());
        // A visible scroll bar would narrow the viewport and change the line wrapping, so the
        // recorded offsets would show other text.
        bare.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        bare.setFont(t.textView->document()->defaultFont());
        bare.setPlainText(QString::fromStdString(script));
        bare.show();
        QCoreApplication::processEvents();
        std::vector<double> bareMs;
        for (double y : offsets) {
            const auto start = std::chrono::steady_clock::now();
            bare.verticalScrollBar()->setValue(static_cast<int>(y));
            QCoreApplication::processEvents();
            bareMs.push_back(elapsedMs(start));
        }
        const Stats p = stats(panelMs), b = stats(bareMs);
        // The limit applies to the whole tick, from reposition to paint. The same 2.0 is printed
        // below as budget_ms, so change both together; one size over it makes the exit code 1.
        const bool within = p.p95 <= 2.0;
        allWithin = allWithin && within;
        ResultLine("PROMPTER_TICK_BENCH")
            .field("text_size", static_cast<int>(size))
            .field("words", 10000)
            .field("ticks", ticks)
            .fixed("dim_p95_ms", stats(dimMs).p95, 3)
            .fixed("spring_scroll_p95_ms", stats(tickMs).p95, 3)
            .fixed("p50_ms", p.p50, 3)
            .fixed("p95_ms", p.p95, 3)
            .fixed("max_ms", p.max, 3)
            .fixed("bare_p50_ms", b.p50, 3)
            .fixed("bare_p95_ms", b.p95, 3)
            .fixed("p95_ratio", b.p95 > 0 ? p.p95 / b.p95 : 0, 2)
            .fixed("budget_ms", 2.0, 1)
            .field("within_budget", within)
            .fixed("scrolled_pt", offsets.back() - offsets.front(), 0)
            .printOut();
        t.hide();
    }
    HostClock::installForTesting(nullptr);
    return allWithin ? 0 : 1;
}
