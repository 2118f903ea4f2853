/*
 * An unbuffered sink over one descriptor, which create_file_sink opens and FileSink closes.
 */
#include "internal/file_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "internal/io.hpp"

namespace quarrow::test {

FileSink::~FileSink() {
    ::close(fd_);
}

IoStatus FileSink::write(std::string_view bytes) {
    return write_fd(fd_, bytes);
}

IoStatus create_file_sink(const std::string& path, std::unique_ptr<ByteSink>& sink) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return IoError{errno};
    }
    // Reached only with an open descriptor: on failure the caller's `sink` keeps its old value.
    sink = std::make_unique<FileSink>(fd);
    return {};
}

}  // namespace quarrow::test
