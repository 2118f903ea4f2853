/*
 * Forks a child onto a new pseudo-terminal and reads from the master side until the child's side
 * closes, an error occurs or 120 seconds pass. Every way out of the loop leads through the same
 * end, which closes the master and then reaps the child.
 */
#include "pty_process.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include "support/process.hpp"

namespace quarrow::testing {

PtyResult run_on_pty(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& env) {
    // Built before the fork, so the child only has to pass its pointers to execve.
    ExecImage image(program, args, env);

    termios raw{};
    ::cfmakeraw(&raw);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, &raw, nullptr);
    if (pid < 0) {
        throw std::runtime_error("forkpty failed");
    }
    if (pid == 0) {
        ::execve(program.c_str(), image.argv(), image.envp());
        ::_exit(127);
    }

    PtyResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        // Recomputed on each pass, so output or interrupted calls do not extend the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n > 0) {
            result.out.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has closed its side
        }
    }
    ::close(master);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        // A child ended by a signal, as after a timeout, keeps the exit code -1.
        result.exit_code = WEXITSTATUS(status);
    }
    return result;
}

}  // namespace quarrow::testing
