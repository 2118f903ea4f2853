// The terminfo calls. Its header defines a macro for every capability name, so it is included
// last and only in this file.
#include <unistd.h>

#include "console/console_output.hpp"

#include <term.h>

namespace quarrow::test {

namespace {

// A string capability of the loaded entry; tigetstr gives (char*)-1 for names that are not
// string capabilities.
std::optional<std::string> string_capability(const char* name) {
    const char* value = tigetstr(name);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): terminfo's documented sentinel, compared only
    if (value == nullptr || value == reinterpret_cast<const char*>(-1)) {
        return std::nullopt;
    }
    return std::string(value);
}

}  // namespace

std::optional<TerminalEntry> lookup_terminal(const std::string& type) {
    if (type.empty()) {
        return std::nullopt;
    }
    int status = 0;
    // With a status pointer, setupterm reports a missing entry instead of printing it; 0 is OK.
    if (setupterm(type.c_str(), STDOUT_FILENO, &status) != 0) {
        return std::nullopt;
    }
    TerminalEntry entry;
    entry.colors = tigetnum("colors");
    entry.setaf = string_capability("setaf");
    entry.setab = string_capability("setab");
    entry.sgr0 = string_capability("sgr0");
    entry.sgr = string_capability("sgr");
    entry.op = string_capability("op");
    // The strings are copied and expanding them needs no loaded entry, so it is released here.
    del_curterm(cur_term);
    return entry;
}

std::string expand_capability(const std::string& capability, int parameter) {
    const char* text = tiparm(capability.c_str(), parameter, 0, 0, 0, 0, 0, 0, 0, 0);
    return text == nullptr ? std::string() : std::string(text);
}

}  // namespace quarrow::test
