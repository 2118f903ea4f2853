/*
 * Starts a program with chosen arguments, environment and standard output, then gathers its output
 * until both pipes end or the deadline passes. ExecImage builds the arrays for execve before the
 * fork, so the child only rearranges descriptors and replaces itself. The parent polls both pipes
 * together, because reading one to its end first could leave the program blocked on the other when
 * that one is full.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace quarrow::testing {

namespace {

// Does a single read, so it is called only after poll has reported the descriptor ready. EINTR and
// EAGAIN leave the stream open for the next round; end of file and other errors close it.
void drain(int fd, std::string& into, bool& open) {
    char buffer[65536];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
        into.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        open = false;
    }
}

}  // namespace

ExecImage::ExecImage(const std::string& program, const std::vector<std::string>& args,
                     const std::map<std::string, std::optional<std::string>>& env) {
    arg_storage_.push_back(program);
    arg_storage_.insert(arg_storage_.end(), args.begin(), args.end());
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        // Variables named in env are dropped here too, so the loop below adds the only copy, and a
        // nullopt entry simply stays out.
        if (name.rfind("QUARROW_", 0) == 0 || name == "TERM" || env.count(name) != 0) {
            continue;
        }
        env_storage_.push_back(entry);
    }
    for (const auto& [name, value] : env) {
        if (value) {
            env_storage_.push_back(name + "=" + *value);
        }
    }
    // Pointers are taken only once both storage vectors are complete, since a later push_back
    // could move the strings and leave the pointers dangling.
    for (std::string& a : arg_storage_) {
        argv_.push_back(a.data());
    }
    argv_.push_back(nullptr);
    for (std::string& e : env_storage_) {
        envp_.push_back(e.data());
    }
    envp_.push_back(nullptr);
}

ProcessResult run_process(const std::string& program, const ProcessOptions& options) {
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    ExecImage image(program, options.args, options.env);

    int stdout_file = -1;
    if (options.stdout_path) {
        stdout_file = ::open(options.stdout_path->c_str(), O_WRONLY | O_CLOEXEC);
        if (stdout_file < 0) {
            throw std::runtime_error("cannot open " + *options.stdout_path);
        }
    }
    // Closed before the fork, so neither process holds a reading end. The -1 keeps this descriptor
    // out of the poll loop and the final close.
    if (options.stdout_reader_closed) {
        ::close(out_pipe[0]);
        out_pipe[0] = -1;
    }

    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    // SIGPIPE is reset because an ignored signal stays ignored across execve. The dup2 copies lack
    // the close-on-exec flag and so survive into the program. Exit code 127 means that execve
    // failed.
    if (pid == 0) {
        ::signal(SIGPIPE, SIG_DFL);
        ::dup2(stdout_file >= 0 ? stdout_file : out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        const int null_in = ::open("/dev/null", O_RDONLY);
        ::dup2(null_in, STDIN_FILENO);
        ::execve(program.c_str(), image.argv(), image.envp());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (stdout_file >= 0) {
        ::close(stdout_file);
    }

    ProcessResult result;
    bool out_open = out_pipe[0] >= 0;
    bool err_open = true;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    // End of file comes only when every copy of a writing end is closed, which is why the parent
    // has closed its own by now.
    while (out_open || err_open) {
        pollfd fds[2];
        int count = 0;
        if (out_open) {
            fds[count++] = {out_pipe[0], POLLIN, 0};
        }
        if (err_open) {
            fds[count++] = {err_pipe[0], POLLIN, 0};
        }
        // Worked out again each round, so steady output can't extend the deadline. The cast
        // truncates: less than one millisecond left counts as timed out.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(pid, SIGKILL);
            break;
        }
        if (::poll(fds, static_cast<nfds_t>(count), static_cast<int>(left.count())) < 0 &&
            errno != EINTR) {
            break;
        }
        for (int i = 0; i < count; ++i) {
            // Any event counts, not just POLLIN, because a closed writing end may be reported as
            // POLLHUP alone. After an interrupted poll the events are still 0 and nothing is read.
            if (fds[i].revents == 0) {
                continue;
            }
            if (fds[i].fd == out_pipe[0]) {
                drain(out_pipe[0], result.out, out_open);
            } else {
                drain(err_pipe[0], result.err, err_open);
            }
        }
    }
    if (out_pipe[0] >= 0) {
        ::close(out_pipe[0]);
    }
    ::close(err_pipe[0]);
    int status = 0;
    // Also reaps a program killed at the deadline, whose result keeps the output read so far.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    return result;
}

}  // namespace quarrow::testing
