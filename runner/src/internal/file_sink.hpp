// A file the runner writes as it goes: the run log and the report files.
#pragma once

#include <memory>
#include <string>

#include "internal/io_status.hpp"

namespace quarrow::test {

// Every write goes straight to the file, so that what was written is there however the process
// ends.
class FileSink final : public ByteSink {
  public:
    // Owns `fd` and closes it.
    explicit FileSink(int fd) : fd_(fd) {}
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    IoStatus write(std::string_view bytes) override;
    IoStatus flush() override { return {}; }

  private:
    int fd_;
};

// Creates the file for writing, truncating an existing one.
IoStatus create_file_sink(const std::string& path, std::unique_ptr<ByteSink>& sink);

}  // namespace quarrow::test
