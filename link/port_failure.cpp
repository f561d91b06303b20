#include "link/port_failure.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "res/string_ids.h"

#include <string_view>

namespace {

// `format` of the string table filled with `args`, in a buffer sized for them: a lock file's
// path may be long, and a cut path would name another file.
template <typename... Args> std::u16string Formatted(int id, size_t argsSize, Args... args) {
    const std::u16string_view format = StringText(id);
    std::u16string out(format.size() + argsSize + 32, u'\0');
    out.resize(FormatText(out.data(), out.size(), format, args...));
    return out;
}

std::u16string ProcessText(const platform::PortHold& hold) {
    if (hold.processName.empty())
        return Formatted(IDS_PORT_HELD_PROCESS, 0, hold.pid);
    return Formatted(IDS_PORT_HELD_PROCESS_NAMED, hold.processName.size(), hold.pid,
                     hold.processName.c_str());
}

} // namespace

std::string PortHolderText(const platform::PortHold& hold) {
    const char* lockFile = hold.lockFile.c_str();
    const size_t lockSize = hold.lockFile.size();
    std::u16string text;
    switch (hold.kind) {
    case platform::PortHold::None:
        break;
    case platform::PortHold::LockFileUnreadable:
        text = Formatted(IDS_PORT_HELD_LOCK_UNREADABLE, lockSize + hold.error.size(), lockFile,
                         hold.error.c_str());
        break;
    case platform::PortHold::LockFileOfProcess: {
        const std::u16string process = ProcessText(hold);
        text = Formatted(IDS_PORT_HELD_LOCK_OF_PROCESS, lockSize + process.size(), lockFile,
                         std::u16string_view(process));
        break;
    }
    case platform::PortHold::LockFileOfThisProcess:
        text = Formatted(IDS_PORT_HELD_LOCK_OF_THIS_PROCESS, lockSize, lockFile);
        break;
    case platform::PortHold::OpenInProcess: {
        const std::u16string process = ProcessText(hold);
        text = Formatted(IDS_PORT_HELD_OPEN, process.size(), std::u16string_view(process));
        break;
    }
    }
    return Utf16ToUtf8(text);
}

std::string OpenFailureReason(int code) {
    std::string reason = platform::ErrorText(code);
    const std::string holder = PortHolderText(platform::PortHolder());
    if (!holder.empty())
        reason += ": " + holder;
    return reason;
}
