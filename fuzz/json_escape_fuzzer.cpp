// Oracle: every record built around escaped text is one line of valid JSON whose text values
// decode back to the lossy UTF-8 decoding of the input, both for json_escape alone and for the
// records the JSON reporter writes with the input as names, messages and output.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "checkers/json_checker.hpp"
#include "internal/utf8.hpp"
#include "reports/machine_reports.hpp"

namespace {

using quarrow::test::utf8_lossy;
using quarrow::testing::JsonValue;
using quarrow::testing::parse_json;

// Unlike assert, this still checks when NDEBUG is defined, and the abort makes the fuzzer report
// the input as a crash.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The single record in `line`, which must end with its only line feed.
JsonValue record_of(std::string_view line) {
    require(!line.empty() && line.back() == '\n');
    // If the first line feed is also the last byte, there is no other, so no raw line break from
    // the input has split the record.
    require(line.find('\n') == line.size() - 1);
    // The prefix is tested first: "{ " plus the final line feed means at least three bytes, so
    // size() - 3 cannot wrap.
    require(line.substr(0, 2) == "{ " && line.substr(line.size() - 3) == " }\n");
    std::optional<JsonValue> value = parse_json(line);
    require(value.has_value() && value->kind == JsonValue::Kind::Object);
    return *value;
}

// The expected value is decoded here, so callers pass the original bytes, even when they are not
// valid UTF-8.
void require_text(const JsonValue& record, std::string_view key, std::string_view raw) {
    const JsonValue* member = record.find(key);
    require(member != nullptr && member->kind == JsonValue::Kind::String);
    require(member->text == utf8_lossy(raw));
}

void check_escape_alone(std::string_view input) {
    const std::string text = utf8_lossy(input);
    const std::string escaped = quarrow::test::json_escape(text);
    for (const char c : escaped) {
        // Where char is signed, the bytes of a multi-byte UTF-8 character are negative and would
        // fail the lower bound; as unsigned they pass, and only raw control characters and DEL are
        // rejected.
        const auto b = static_cast<unsigned char>(c);
        require(b >= 0x20 && b != 0x7F);
    }
    require_text(record_of("{ \"stdout\": \"" + escaped + "\" }\n"), "stdout", input);
}

// Sends one descriptor through discovery and then a result, parsing the sink after each call.
void check_reporter(FuzzedDataProvider& provider) {
    const std::string name = provider.ConsumeRandomLengthString(64);
    const std::string message = provider.ConsumeRandomLengthString(64);
    const std::string path = provider.ConsumeRandomLengthString(64);
    const bool ignored = provider.ConsumeBool();
    // This takes everything left in the provider, so it has to come after the other fields are
    // drawn.
    const std::string output = provider.ConsumeRemainingBytesAsString();

    quarrow::test::TestDescriptor desc;
    desc.name = name;
    desc.source_path = path;
    desc.ignore = ignored;
    desc.ignore_message = std::string_view(message);

    quarrow::test::StringSink sink;
    auto reporter = quarrow::test::make_json_reporter(sink);
    quarrow::test::RunState state;

    require(reporter->test_discovered(desc, name).ok());
    JsonValue record = record_of(sink.text);
    require_text(record, "type", name);
    require_text(record, "name", name);
    require_text(record, "ignore_message", message);
    require_text(record, "source_path", path);
    require(record.find("ignore")->text == (ignored ? "true" : "false"));

    // Without clearing, the sink would hold two records and record_of would fail on the first line
    // feed.
    sink.text.clear();
    // The same message is expected either way: the ignored verdict is given none, so it must come
    // from the descriptor, while a failure carries its own.
    const auto verdict = ignored ? quarrow::test::TestVerdict::ignored()
                                 : quarrow::test::TestVerdict::failed_with(message);
    require(reporter->test_result(desc, verdict, std::nullopt, output, state).ok());
    record = record_of(sink.text);
    require_text(record, "name", name);
    require_text(record, "message", message);
    if (!output.empty()) {
        require_text(record, "stdout", output);
    }
}

}  // namespace

// The escaping check sees the whole input undivided; the provider then reads the same bytes again
// from the start, split into fields.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_escape_alone(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzedDataProvider provider(data, size);
    check_reporter(provider);
    return 0;
}
