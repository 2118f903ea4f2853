/*
 * Splits a run between several processes by environment variables. read_sharding turns the total
 * and index variables into a Shard, gives an empty optional when neither is set, or returns an
 * error text; read_count parses each number for it. keep_shard then cuts a list of tests down to
 * the positions that belong to one shard. It divides by the total, so it needs a Shard that passed
 * the checks in read_sharding.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "internal/utf8.hpp"
#include "run_control/run_control.hpp"

namespace quarrow::test {

namespace {

std::variant<std::uint64_t, std::string> read_count(const EnvironmentLookup& environment,
                                                    std::string_view name) {
    const std::optional<std::string> value = environment(name);
    const auto number =
        value && is_valid_utf8(*value)
            ? parse_number(*value)
            : std::variant<std::uint64_t, std::string>(std::string("not valid text"));
    // Invalid UTF-8 and a bad number arrive here as the same kind of value, a reason text, so one
    // message serves both.
    if (const auto* reason = std::get_if<std::string>(&number)) {
        return std::string(name) + " is `" + (value ? *value : "") + "`, should be a number (" +
               *reason + ")";
    }
    return std::get<std::uint64_t>(number);
}

}  // namespace

std::variant<std::optional<Shard>, std::string> read_sharding(
    const EnvironmentLookup& environment) {
    const bool has_total = environment(env::total_shards).has_value();
    const bool has_index = environment(env::shard_index).has_value();
    if (!has_total && !has_index) {
        return std::optional<Shard>{};
    }
    if (has_total != has_index) {
        return "test sharding needs both " + std::string(env::total_shards) + " and " +
               std::string(env::shard_index);
    }
    const auto total = read_count(environment, env::total_shards);
    if (const auto* error = std::get_if<std::string>(&total)) {
        return *error;
    }
    const auto index = read_count(environment, env::shard_index);
    if (const auto* error = std::get_if<std::string>(&index)) {
        return *error;
    }
    const Shard shard{std::get<std::uint64_t>(total), std::get<std::uint64_t>(index)};
    if (shard.total == 0) {
        return std::string(env::total_shards) + " must not be 0";
    }
    if (shard.index >= shard.total) {
        return std::string(env::shard_index) + " (" + std::to_string(shard.index) +
               ") must be less than " + std::string(env::total_shards) + " (" +
               std::to_string(shard.total) + ")";
    }
    // Tells the test engine that this runner shards; an engine that is not told would take the
    // run of one shard for the whole.
    if (const auto status_file = read_nonempty(environment, env::shard_status_file)) {
        // Creating the file is the whole signal: nothing is written to it, and without O_TRUNC an
        // existing file keeps its content.
        const int fd = ::open(status_file->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) {
            return std::string(env::shard_status_file) + " is `" + *status_file +
                   "`, cannot be created (" + IoError{errno}.describe() + ")";
        }
        ::close(fd);
    }
    return std::optional<Shard>{shard};
}

void keep_shard(std::vector<SelectedTest>& tests, const Shard& shard) {
    std::vector<SelectedTest> kept;
    // The quotient rounds down, so one is added for the remainder: 5 tests over 3 shards reserve
    // 2, the largest share.
    kept.reserve(static_cast<std::size_t>(tests.size() / shard.total + 1));
    for (std::size_t position = 0; position < tests.size(); ++position) {
        if (position % shard.total == shard.index) {
            // The position in the full list decides membership, but the kept tests are numbered
            // anew from 0: with 5 tests, total 3 and index 1, positions 1 and 4 become 0 and 1.
            kept.push_back(SelectedTest{kept.size(), tests[position].desc});
        }
    }
    tests = std::move(kept);
}

}  // namespace quarrow::test
