/*
 * Runs xmllint and jq on text held in memory. Each call writes its text to a temporary file, puts
 * that file's path last among the arguments and returns what run_process gives back. The file is
 * still there while the tool reads it, because its holder is a local destroyed on return.
 */
#include "external_tools.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace quarrow::testing {

namespace {

// A file holding the text, removed when the holder goes out of scope.
class TempFile {
  public:
    explicit TempFile(const std::string& text) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quarrow-report-XXXXXX").string();
        // mkstemp fills in the six X's in place and creates the file, so the pattern must be a
        // writable string.
        const int fd = ::mkstemp(pattern.data());
        if (fd >= 0) {
            ::close(fd);
        }
        path_ = pattern;
        std::ofstream(path_, std::ios::binary) << text;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace

std::string junit_schema_path() {
    const std::string path = QUARROW_JUNIT_SCHEMA;
    return std::filesystem::exists(path) ? path : std::string();
}

ProcessResult xmllint(const std::string& document, const std::string& schema) {
    const TempFile file(document);
    ProcessOptions options;
    options.args = {"--noout"};
    if (!schema.empty()) {
        options.args.push_back("--schema");
        options.args.push_back(schema);
    }
    options.args.push_back(file.path());
    return run_process(QUARROW_XMLLINT, options);
}

ProcessResult jq(const std::string& text, const std::string& filter, bool raw) {
    const TempFile file(text);
    ProcessOptions options;
    options.args = {raw ? "-r" : "-c", filter, file.path()};
    if (raw) {
        // The arguments become -j -r filter path. With -j, jq adds no line feed after a value, so
        // the output is exactly the decoded text.
        options.args.insert(options.args.begin(), "-j");
    }
    return run_process(QUARROW_JQ, options);
}

}  // namespace quarrow::testing
