/*
 * Applies two environment variables of a test engine to a run: one adds a name filter, the other
 * names a file that marks the process as not yet finished. The marker keeps the path only once the
 * file was created, so remove does nothing when no create succeeded.
 */
#include "run_control/test_engine.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "internal/io_status.hpp"

namespace quarrow::test {

void add_test_engine_filter(RunOptions& options, const EnvironmentLookup& environment) {
    if (std::optional<std::string> filter = read_nonempty(environment, env::test_engine_filter)) {
        options.filters.push_back(std::move(*filter));
    }
}

std::optional<std::string> PrematureExitMarker::create(const EnvironmentLookup& environment) {
    std::optional<std::string> path = read_nonempty(environment, env::premature_exit_file);
    if (!path) {
        return std::nullopt;
    }
    const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::string(env::premature_exit_file) + " is `" + *path + "`, cannot be created (" +
               IoError{errno}.describe() + ")";
    }
    ::close(fd);
    path_ = std::move(path);
    return std::nullopt;
}

void PrematureExitMarker::remove() {
    if (path_) {
        (void)::unlink(path_->c_str());
        // Forgetting the path makes a second call do nothing.
        path_.reset();
    }
}

}  // namespace quarrow::test
