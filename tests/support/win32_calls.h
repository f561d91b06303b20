#pragma once
// Test support for the table of Win32 calls (platform/win32/syscalls.h): a guard that puts the
// table back as it was when the test ends, and a member that fails on its Nth call.
//
// Replace members only while no link thread runs (before StartThreads, after StopThreads),
// as the table's own comment says: the thread start and the join order the change.
#include "platform/win32/syscalls.h"

#include <atomic>
#include <type_traits>
#include <utility>

namespace win32_test {

// Restores the whole table at the end of the scope.
class CallsGuard {
public:
    CallsGuard() : m_saved(platform::sys::Calls()) {}
    ~CallsGuard() { platform::sys::Calls() = m_saved; }
    CallsGuard(const CallsGuard&) = delete;
    CallsGuard& operator=(const CallsGuard&) = delete;

private:
    platform::sys::Win32Calls m_saved;
};

template <auto Member, typename Fn> struct FailNthCallOf;

// FailNthCall<&Win32Calls::SetCommTimeouts> fail(2, ERROR_GEN_FAILURE, FALSE): the member's
// 2nd call from now fails with that last error and returns FALSE; the others go to what the
// member held before (the real call, or a model). The member is put back at the end of the
// scope. Registry calls return their error: pass the error as the result as well.
template <auto Member>
using FailNthCall = FailNthCallOf<
    Member, std::remove_reference_t<decltype(std::declval<platform::sys::Win32Calls&>().*Member)>>;

template <auto Member, typename R, typename... A> struct FailNthCallOf<Member, R(WINAPI*)(A...)> {
    using Fn = R(WINAPI*)(A...);
    FailNthCallOf(int nth, DWORD error, R result) {
        s_next = platform::sys::Calls().*Member;
        s_left = nth;
        s_error = error;
        s_result = result;
        s_failed = 0;
        platform::sys::Calls().*Member = &Call;
    }
    ~FailNthCallOf() { platform::sys::Calls().*Member = s_next; }
    FailNthCallOf(const FailNthCallOf&) = delete;
    FailNthCallOf& operator=(const FailNthCallOf&) = delete;

    // How many calls were failed (0 or 1).
    static int Failed() { return s_failed; }

private:
    static R WINAPI Call(A... args) {
        if (--s_left == 0) {
            ++s_failed;
            SetLastError(s_error);
            return s_result;
        }
        return s_next(args...);
    }
    static inline Fn s_next = nullptr;
    static inline std::atomic<int> s_left{0};
    static inline std::atomic<int> s_failed{0};
    static inline DWORD s_error = 0;
    static inline R s_result{};
};

} // namespace win32_test
