#pragma once
// A second start asks the running copy to show itself: the refused copy says so and then the
// running one's window comes to the front, as a desk user expects of a program that runs once.
//   POSIX: the running copy listens on a local socket beside its instance lock (the lock's
//   folder is private to the user, and a caller of another user is not heard); the call is
//   told to the program on the listener's thread, which hands it over to the window.
//   Windows: the refused copy finds the running copy's main window by its title and brings it
//   to the foreground itself, as the system allows the program the user just started; the
//   listener has nothing to do there.
#include <functional>
#include <string_view>

namespace platform {

class InstanceCallListener {
public:
    InstanceCallListener() = default;
    ~InstanceCallListener() { Stop(); }
    InstanceCallListener(const InstanceCallListener&) = delete;
    InstanceCallListener& operator=(const InstanceCallListener&) = delete;

    // Listens for calls to the instance `name` (a valid lock name, held by this process);
    // `onCall` runs on the listener's thread for each and must hand the request over and
    // return. False when the listening cannot be set up (the program works on without it).
    bool Start(std::string_view name, std::function<void()> onCall);
    void Stop();

private:
    struct State;
    State* m_state = nullptr;
};

// Asks the running copy that holds the instance `name` to show its window, whose title is
// `title` or starts with `title` and " - ". True when it was reached.
bool CallRunningInstance(std::string_view name, std::u16string_view title);

} // namespace platform
