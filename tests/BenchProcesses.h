#pragma once
// What the side-by-side benchmarks share: each side runs as a child process and is measured
// from outside in the same way, by the kernel's own CPU accounting.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantory::bench {

inline double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Nanoseconds on a CPU of each live thread of a process, from /proc/PID/task/*/schedstat (the
// scheduler's own clock, not 10 ms ticks).
inline std::map<long, long long> threadRuntimes(pid_t pid) {
    std::map<long, long long> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(dir + "/" + e->d_name + "/schedstat");
        long long ns = 0;
        if (in >> ns) out[std::atol(e->d_name)] = ns;
    }
    closedir(d);
    return out;
}

// CPU seconds a process used between two readings of threadRuntimes: threads that began in
// between count whole; `lost` is set when a thread ended in between (its time is not known).
inline double cpuBetween(const std::map<long, long long>& before, const std::map<long, long long>& after,
                         bool* lost = nullptr) {
    long long ns = 0;
    for (const auto& [tid, t] : after) {
        auto it = before.find(tid);
        ns += t - (it == before.end() ? 0 : it->second);
    }
    if (lost) {
        *lost = false;
        for (const auto& [tid, t] : before)
            if (!after.count(tid)) *lost = true;
    }
    return double(ns) * 1e-9;
}

// CPU seconds of the whole process so far (ended threads included), in clock ticks.
inline double processCpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> f; ++i)
        if (i == 14 || i == 15) ticks += std::atof(f.c_str());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

inline double rusageSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// An Xvfb of that size on a free display; its pid, and the display name in `display`.
inline pid_t startXvfb(int width, int height, std::string& display) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        const std::string fd = std::to_string(fds[1]);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 2);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-ac",
               "-noreset", nullptr);
        _exit(127);
    }
    close(fds[1]);
    char buf[16] = {0};
    ssize_t n = read(fds[0], buf, sizeof buf - 1);
    close(fds[0]);
    if (n <= 0) return -1;
    display = ":" + std::to_string(std::atoi(buf));
    return pid;
}

inline void stopProcess(pid_t pid, int signal = SIGTERM) {
    if (pid <= 0) return;
    kill(pid, signal);
    waitpid(pid, nullptr, 0);
}

// A child whose standard output is read line by line on a thread of its own: the latest
// "frame=N" (ffmpeg's -progress lines, and ours in the same form) and every line seen.
class Child {
public:
    // Starts argv with DISPLAY set (when given), standard input from /dev/null and standard
    // error into `log`.
    Child(const std::vector<std::string>& argv, const std::string& display, const std::string& log) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            dup2(fds[1], 1);
            int err = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0) dup2(err, 2);
            int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
            // A benchmark started in the background runs with Ctrl+C ignored, which its
            // children would inherit: they are stopped by these signals.
            for (int sig : {SIGINT, SIGTERM, SIGQUIT}) ::signal(sig, SIG_DFL);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        reader_ = std::thread([this, fd = fds[0]] {
            FILE* f = fdopen(fd, "r");
            char buf[4096];
            while (f && std::fgets(buf, sizeof buf, f)) {
                std::string l(buf);
                while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.pop_back();
                if (l.rfind("frame=", 0) == 0) frames_ = std::atol(l.c_str() + 6);
                std::lock_guard<std::mutex> g(mutex_);
                lines_.push_back(l);
            }
            if (f) std::fclose(f);
            ended_ = true;
        });
    }
    ~Child() {
        if (pid_ > 0 && !reaped_) stopProcess(pid_, SIGKILL);
        if (reader_.joinable()) reader_.join();
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    long frames() const { return frames_; }
    // Waits until a line satisfies `match` (true) or the output ends or the time is up (false).
    bool waitForLine(const std::function<bool(const std::string&)>& match, double timeout, std::string* found = nullptr) {
        const double end = wallSeconds() + timeout;
        size_t seen = 0;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(mutex_);
                for (; seen < lines_.size(); ++seen) {
                    if (match(lines_[seen])) {
                        if (found) *found = lines_[seen];
                        return true;
                    }
                }
            }
            if (ended_ || wallSeconds() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    bool waitForFrames(long atLeast, double timeout) {
        const double end = wallSeconds() + timeout;
        while (frames_ < atLeast && !ended_ && wallSeconds() < end) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return frames_ >= atLeast;
    }
    // Waits for the child to end; whether it exited with one of `statuses`, and its whole-life
    // resource use.
    bool wait(rusage& use, std::vector<int> statuses = {0}) {
        int status = 0;
        reaped_ = wait4(pid_, &status, 0, &use) == pid_;
        if (reader_.joinable()) reader_.join();
        return reaped_ && WIFEXITED(status) &&
               std::find(statuses.begin(), statuses.end(), WEXITSTATUS(status)) != statuses.end();
    }
    void signal(int signal) {
        if (pid_ > 0 && !reaped_) kill(pid_, signal);
    }
    void stop(int signal = SIGTERM) {
        if (pid_ <= 0 || reaped_) return;
        stopProcess(pid_, signal);
        reaped_ = true;
    }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    std::atomic<long> frames_{0};
    std::atomic<bool> ended_{false};
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::thread reader_;
};

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// "1.23 (1.20-1.27)": the median and the lowest and highest of the runs.
inline std::string medianAndSpread(const std::vector<double>& v) {
    if (v.empty()) return "0";
    char b[96];
    std::snprintf(b, sizeof b, "%.3f (%.3f-%.3f)", median(v), *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return b;
}

}  // namespace vantory::bench
