#pragma once
// Making the POSIX system calls misbehave in a test: SyscallFaults fails the Nth call of one
// member of the platform's call table with a chosen errno and passes every other call to the
// real function; at the end of the test it puts the real table back.
//
// Install faults before the code under test starts its threads and let the guard go after
// they are joined: the table's members are plain pointers (see platform/posix/syscalls.h).
// The counting itself is atomic, so calls from several threads pick exactly one to fail.
#include "platform/posix/syscalls.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <type_traits>
#include <vector>

// The C library's declarations carry attributes (access, nonnull) that a template argument
// drops; the types stay the same, so the warning says nothing here.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wignored-attributes"

namespace testsupport {

using platform::sys::PosixCalls;

namespace detail {

// The calls that return their error instead of setting errno.
template <auto Member> constexpr bool kReturnsError = false;
template <> inline constexpr bool kReturnsError<&PosixCalls::pthread_create> = true;
template <> inline constexpr bool kReturnsError<&PosixCalls::pthread_join> = true;

template <auto Member, class Fn> struct Fault;

template <auto Member, class R, class... A> struct Fault<Member, R (*)(A...)> {
    static inline R (*real)(A...) = nullptr;
    static inline std::function<bool(A...)> which;
    static inline int nth = 0;
    static inline bool onward = false; // every matched call from the nth on
    static inline int error = 0;
    static inline std::atomic<int> matched{0};
    static inline std::atomic<int> failed{0};

    // noexcept: it stands in for C functions, some of which are declared so.
    static R Call(A... args) noexcept {
        if (!which || which(args...)) {
            const int count = matched.fetch_add(1) + 1;
            if (count == nth || (onward && count > nth)) {
                ++failed;
                if constexpr (kReturnsError<Member>) {
                    return static_cast<R>(error);
                } else {
                    errno = error;
                    return static_cast<R>(-1);
                }
            }
        }
        return real(args...);
    }

    static void Install(int n, bool from, int code, std::function<bool(A...)> pick) {
        // A fault installed again keeps the real function it stands in for.
        if (auto current = platform::sys::Calls().*Member; current != &Call)
            real = current;
        which = std::move(pick);
        nth = n;
        onward = from;
        error = code;
        matched = 0;
        failed = 0;
        platform::sys::Calls().*Member = &Call;
    }
    static void Clear() {
        which = nullptr;
        nth = 0;
        onward = false;
    }
};

template <auto Member, class R, class... A>
struct Fault<Member, R (*)(A...) noexcept> : Fault<Member, R (*)(A...)> {};

// The member's own pointer type, as declared in the table.
template <class M> struct MemberOf;
template <class F> struct MemberOf<F PosixCalls::*> { using Type = F; };

template <auto Member> using FaultOf = Fault<Member, typename MemberOf<decltype(Member)>::Type>;

} // namespace detail

class SyscallFaults {
public:
    SyscallFaults() = default;
    SyscallFaults(const SyscallFaults&) = delete;
    SyscallFaults& operator=(const SyscallFaults&) = delete;
    ~SyscallFaults() {
        platform::sys::ResetCalls();
        for (auto& clear : m_clears)
            clear();
    }

    // Fails the `nth` call (1: the first) of `Member` for which `which` (given the call's
    // arguments) is true, or of all calls when it is left out. One fault per member.
    template <auto Member, class Which> void FailNth(int nth, int error, Which which) {
        Install<Member>(nth, false, error, std::move(which));
    }
    template <auto Member> void FailNth(int nth, int error) {
        Install<Member>(nth, false, error, nullptr);
    }
    // The same for the nth matching call and every one after it: a call that keeps failing.
    template <auto Member, class Which> void FailFrom(int nth, int error, Which which) {
        Install<Member>(nth, true, error, std::move(which));
    }

    // How many calls of `Member` the fault's choice matched, and whether it failed one.
    template <auto Member> static int Matched() { return detail::FaultOf<Member>::matched.load(); }
    template <auto Member> static bool Fired() {
        return detail::FaultOf<Member>::failed.load() > 0;
    }

private:
    template <auto Member, class Which> void Install(int nth, bool onward, int error, Which which) {
        detail::FaultOf<Member>::Install(nth, onward, error, std::move(which));
        m_clears.push_back(&detail::FaultOf<Member>::Clear);
    }

    std::vector<void (*)()> m_clears;
};

} // namespace testsupport

#pragma GCC diagnostic pop
