#include "link/port_failure.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "res/string_ids.h"

#include <cstdio>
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

std::u16string AccessAdviceText(const char16_t* port, const platform::PortRights& rights) {
    if (!rights.known)
        return {};
    const std::u16string group = Utf8ToUtf16(rights.group);
    const std::u16string name = port ? port : u"";
    int advice = IDS_SEARCH_ADVICE_JOIN;
    std::u16string_view subject = group; // what the advice names
    if (rights.userIsOwner) {
        advice = IDS_SEARCH_ADVICE_OWNER;
        subject = name;
    } else if (!rights.groupGrants)
        advice = IDS_SEARCH_ADVICE_CLOSED; // root:root 0600: no group opens it
    else if (rights.inGroupNow)
        advice = IDS_SEARCH_ADVICE_REFUSED;
    else if (rights.inGroupListed)
        advice = IDS_SEARCH_ADVICE_RELOGIN;
    const std::u16string what = Formatted(advice, subject.size(), subject);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", rights.mode & 07777);
    const std::u16string owner = Utf8ToUtf16(rights.owner), modeText = Utf8ToUtf16(mode);
    return Formatted(IDS_SEARCH_DENIED_DETAIL,
                     name.size() + owner.size() + group.size() + modeText.size() + what.size(),
                     name.c_str(), owner.c_str(), group.c_str(), modeText.c_str(), what.c_str());
}

std::string OpenFailureReason(int code) {
    std::string reason = platform::ErrorText(code);
    const std::string holder = PortHolderText(platform::PortHolder());
    if (!holder.empty())
        reason += ": " + holder;
    return reason;
}
