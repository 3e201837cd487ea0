#pragma once

// A private Xvfb for one test (or benchmark): it picks a free display number itself
// (-displayfd), runs with the given extra arguments and is stopped by its process id.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pellucast::test {

class XvfbServer {
  public:
    explicit XvfbServer(std::vector<std::string> extraArgs = {}) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        // -noreset: the server keeps its sockets when a test's last client disconnects.
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd,          "-noreset", "-screen",
                                         "0",    "640x480x24", "-nolisten", "tcp"};
        args.insert(args.end(), extraArgs.begin(), extraArgs.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The write end must survive exec in the child; its output stays out of the test log.
        posix_spawn_file_actions_adddup2(&actions, fds[1], fds[1]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            m_pid = -1;
            close(fds[0]);
            return;
        }
        // Xvfb writes the display number once it accepts connections; a generous bound
        // for a loaded machine.
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        while (std::chrono::steady_clock::now() < deadline) {
            char c;
            const ssize_t n = read(fds[0], &c, 1);
            if (n == 1 && c == '\n')
                break;
            if (n == 1)
                number += c;
            else if (n == 0)
                break;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }

    ~XvfbServer() { kill(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    /// ":N", empty when the server did not come up.
    const std::string& display() const { return m_display; }

    void kill() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
    }

  private:
    pid_t m_pid = -1;
    std::string m_display;
};

} // namespace pellucast::test
