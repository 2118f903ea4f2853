// Helpers for driving the parser in-process: a recording environment and a capture of what it
// writes to standard output.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "command_line/command_line.hpp"

namespace quarrow::test::testing {

using Environment = std::map<std::string, std::string>;

class FakeEnvironment {
  public:
    explicit FakeEnvironment(Environment values = {}) : values_(std::move(values)) {}

    // Reads the values; the lookup records into this object, which must outlive it.
    EnvironmentLookup lookup() {
        return [this](std::string_view name) -> std::optional<std::string> {
            asked_.emplace_back(name);
            const auto found = values_.find(std::string(name));
            if (found == values_.end()) {
                return std::nullopt;
            }
            return found->second;
        };
    }

    // Every name asked for, in order, repetitions included.
    const std::vector<std::string>& asked() const { return asked_; }

  private:
    Environment values_;
    std::vector<std::string> asked_;
};

// The arguments with a program name in front.
inline std::vector<std::string> with_program(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "scheduler_tests");
    return arguments;
}

// Sends file descriptor 1 to a temporary file while it lives; `text()` restores it and gives
// what was written.
class StdoutCapture {
  public:
    StdoutCapture() : file_(std::tmpfile()), saved_(::dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        ::dup2(::fileno(file_), STDOUT_FILENO);
    }
    ~StdoutCapture() {
        restore();
        std::fclose(file_);
    }
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;

    std::string text() {
        restore();
        std::string bytes;
        char buffer[4096];
        ssize_t n = 0;
        off_t offset = 0;
        while ((n = ::pread(::fileno(file_), buffer, sizeof buffer, offset)) > 0) {
            bytes.append(buffer, static_cast<std::size_t>(n));
            offset += n;
        }
        return bytes;
    }

  private:
    void restore() {
        if (saved_ >= 0) {
            std::fflush(stdout);
            ::dup2(saved_, STDOUT_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
    }
    std::FILE* file_;
    int saved_;
};

}  // namespace quarrow::test::testing
