// Runs a built executable and collects what it wrote and how it ended.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarrow::testing {

struct ProcessOptions {
    std::vector<std::string> args;  // not including the program name
    // Environment changes: a value sets the variable, nullopt removes it. Every variable whose
    // name starts with QUARROW_ and TERM are removed first unless set here.
    std::map<std::string, std::optional<std::string>> env;
    // Standard output goes to this file (e.g. /dev/full) instead of the pipe.
    std::optional<std::string> stdout_path;
    // Standard output is a pipe whose reading end is closed before the program starts.
    bool stdout_reader_closed = false;
    std::chrono::milliseconds timeout{120000};
};

struct ProcessResult {
    std::string out;
    std::string err;
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;      // the ending signal, 0 when it exited
    bool timed_out = false;
};

ProcessResult run_process(const std::string& program, const ProcessOptions& options = {});

// The argument and environment arrays that execve takes, with the storage they point into. The
// environment is this process's, less every QUARROW_* variable and TERM, with `env` applied (a
// value sets a variable, nullopt removes it).
class ExecImage {
  public:
    ExecImage(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::optional<std::string>>& env);
    ExecImage(const ExecImage&) = delete;
    ExecImage& operator=(const ExecImage&) = delete;

    char* const* argv() { return argv_.data(); }
    char* const* envp() { return envp_.data(); }

  private:
    std::vector<std::string> arg_storage_;
    std::vector<std::string> env_storage_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

}  // namespace quarrow::testing
