#pragma once
// A PulseAudio daemon of a test's own, reached at address(), so that what a test does to the
// server (suspending its output, killing it) touches no other test. It can be killed and started
// again with the same modules at the same address, as a sound server that crashes and is
// restarted by the desktop.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace vantory::testing {

class PrivateSoundServer {
public:
    // `extraCommands`: lines for the server's start-up script after the native protocol and a
    // null sink "quiet" as the default output.
    explicit PrivateSoundServer(const std::string& extraCommands) {
        char dirTemplate[] = "/tmp/vantory-pulse.XXXXXX";
        if (!mkdtemp(dirTemplate)) return;
        dir_ = dirTemplate;
        script_ = dir_ + "/server.pa";
        if (FILE* f = std::fopen(script_.c_str(), "w")) {
            std::fprintf(f,
                         "load-module module-native-protocol-unix auth-anonymous=1 socket=%s/native\n"
                         "load-module module-null-sink sink_name=quiet\n"
                         "set-default-sink quiet\n%s\n",
                         dir_.c_str(), extraCommands.c_str());
            std::fclose(f);
        }
        address_ = "unix:" + dir_ + "/native";
        start();
    }
    ~PrivateSoundServer() {
        kill(SIGTERM);
        if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    PrivateSoundServer(const PrivateSoundServer&) = delete;
    PrivateSoundServer& operator=(const PrivateSoundServer&) = delete;

    // Starts the daemon (again) and waits until it answers; false when it does not.
    bool start() {
        if (dir_.empty()) return false;
        const std::string cmd = "XDG_RUNTIME_DIR='" + dir_ + "' pulseaudio -n -F '" + script_ +
                                "' --daemonize=yes --exit-idle-time=-1 --use-pid-file=yes --log-target=file:'" + dir_ +
                                "/log' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return false;
        for (int i = 0; i < 100 && !answers(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return answers();
    }
    // Ends the daemon by its pid (SIGKILL: as a crash, with no goodbye to its clients) and waits
    // until it is gone.
    void kill(int signal = SIGKILL) {
        const long pid = this->pid();
        if (pid <= 0) return;
        ::kill(static_cast<pid_t>(pid), signal);
        for (int i = 0; i < 200 && ::kill(static_cast<pid_t>(pid), 0) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::remove((dir_ + "/pulse/pid").c_str());
    }
    bool answers() const {
        return !address_.empty() && std::system(("pactl -s '" + address_ + "' info >/dev/null 2>&1").c_str()) == 0;
    }
    const std::string& address() const { return address_; }

private:
    long pid() const {
        long pid = 0;
        if (FILE* f = std::fopen((dir_ + "/pulse/pid").c_str(), "r")) {
            if (std::fscanf(f, "%ld", &pid) != 1) pid = 0;
            std::fclose(f);
        }
        return pid;
    }

    std::string dir_, script_, address_;
};

}  // namespace vantory::testing
