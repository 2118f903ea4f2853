// What the system code calls back into. The platform folder declares these and the execution
// module defines them, so that the system code depends on nothing above it: the abort flush of a
// fatal signal, what a new thread takes over from its creator, the stack size rule and the
// failure facility's entry points. Plain functions, called directly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "quarrow/test/source_location.hpp"

namespace quarrow::test::detail {

class CaptureBuffer;
class TestRecord;

// What a thread started by another takes over from its creator. Filled and used by the execution
// module; thread creation only carries it from the creator to the new thread.
struct ThreadInheritance {
    std::shared_ptr<CaptureBuffer> target;
    bool in_test = false;
    SourceLocation test_location{"<unknown>", 0, 0};
    // The record of the creator's test: failures and a skip on the new thread are that test's.
    std::shared_ptr<TestRecord> record;
};

// On the creator's thread, inside pthread_create: fills `inherited` with what the new thread
// takes over (nothing on a thread without context).
void inherit_from_creator(ThreadInheritance& inherited);
// On a thread started through pthread_create, before its start function: sets up the thread's
// context from what its creator passed on.
void begin_inherited_thread(ThreadInheritance&& inherited);
// Then, on the same thread: runs the start function. A check that fails on a thread a test
// started ends that thread here, as if its start function had returned nullptr (the failure is
// recorded on the test already); every other exception goes on as it would without the runner.
void* run_inherited_start(void* (*start)(void*), void* argument);

// The stack size rule's value for this process (read once, on first use).
std::size_t default_stack_size();

// The abort flush of a fatal signal, inside its handler; `fault_pc` is the interrupted
// instruction.
void abort_flush_for_signal(std::string_view message, std::uintptr_t fault_pc);

// The addresses of the failure facility's public entry points (fail and runner_failure): frames
// inside them are the runner's own in an abbreviated trace.
constexpr std::size_t kFailureEntryPoints = 2;
std::array<std::uintptr_t, kFailureEntryPoints> failure_entry_points();

}  // namespace quarrow::test::detail
