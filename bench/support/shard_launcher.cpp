// Runs a GoogleTest executable as N concurrent shard processes and waits for all of them.
// Usage: shard_launcher N EXECUTABLE [ARGUMENTS...]; exits 0 when every shard passed, else 1.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s N EXECUTABLE [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    // Text that does not start with a number converts to 0, so the check below rejects it as well.
    const unsigned long shards = std::strtoul(argv[1], nullptr, 10);
    if (shards == 0) {
        std::fprintf(stderr, "shard count must be positive\n");
        return 2;
    }
    // Inherited shard variables are left out, so each child gets exactly one value for each; the
    // compared lengths include the '=' sign.
    std::vector<std::string> base;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "GTEST_TOTAL_SHARDS=", 19) != 0 &&
            std::strncmp(*e, "GTEST_SHARD_INDEX=", 18) != 0) {
            base.emplace_back(*e);
        }
    }
    std::vector<pid_t> children;
    for (unsigned long i = 0; i < shards; ++i) {
        std::vector<std::string> env = base;
        env.push_back("GTEST_TOTAL_SHARDS=" + std::to_string(shards));
        env.push_back("GTEST_SHARD_INDEX=" + std::to_string(i));
        // Holds pointers into the strings of env, so env must be complete before they are gathered
        // and must outlive the spawn call.
        std::vector<char*> envp;
        for (auto& s : env) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        pid_t pid = 0;
        // The child's own argument list starts at the executable's path. The error comes back as
        // the return value, not through errno.
        if (int error = posix_spawn(&pid, argv[2], nullptr, nullptr, argv + 2, envp.data())) {
            std::fprintf(stderr, "posix_spawn %s: %s\n", argv[2], std::strerror(error));
            return 2;
        }
        children.push_back(pid);
    }
    int result = 0;
    // Waiting starts only once all shards are running, and goes on after a failure so that each
    // child is reaped. A shard killed by a signal has not exited normally and also counts as
    // failed.
    for (pid_t pid : children) {
        int status = 0;
        if (waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            result = 1;
        }
    }
    return result;
}
