// The tests running at this moment: for the report of a process that
// ends in the middle of a run.
#include <new>

#include "execution/execution_internal.hpp"

namespace quarrow::test::detail {

namespace {

struct RunningList {
    std::mutex lock;
    RunningTest* first = nullptr;
    RunningTest* last = nullptr;
};

// Never destroyed: the list is read while the process ends, after static destructors may have run.
// Made in static storage rather than allocated: the first to reach it is the first test's thread,
// whose first allocation would cost it an allocator arena of its own.
RunningList& running_list() {
    alignas(RunningList) static unsigned char storage[sizeof(RunningList)];
    static RunningList* const list = new (storage) RunningList;
    return *list;
}

}  // namespace

void add_running_test(RunningTest& test) {
    RunningList& list = running_list();
    std::lock_guard guard(list.lock);
    test.previous = list.last;
    test.next = nullptr;
    (list.last != nullptr ? list.last->next : list.first) = &test;
    list.last = &test;
}

void remove_running_test(RunningTest& test) {
    RunningList& list = running_list();
    std::lock_guard guard(list.lock);
    (test.previous != nullptr ? test.previous->next : list.first) = test.next;
    (test.next != nullptr ? test.next->previous : list.last) = test.previous;
    test.previous = nullptr;
    test.next = nullptr;
}

const RunningTest* lock_running_tests_for_good(bool (*lock)(std::mutex&)) {
    RunningList& list = running_list();
    if (!lock(list.lock)) {
        return nullptr;
    }
    return list.first;
}

}  // namespace quarrow::test::detail
