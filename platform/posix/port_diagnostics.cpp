#include "platform/port_diagnostics.h"

#include "platform/posix/path_text.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <limits.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

std::string ErrorText(int code) {
    char buf[256];
    // GNU strerror_r returns its text, which need not be in buf.
    return strerror_r(code, buf, sizeof buf);
}

std::string ErrorName(int code) {
    const char* name = strerrorname_np(code);
    return name ? name : "";
}

bool IsAccessDenied(int code) {
    return code == EACCES || code == EPERM;
}

PortRights RightsOf(const char16_t* device) {
    PortRights r;
    char path[PATH_MAX];
    struct stat st {};
    if (PathToBytes(device, path, sizeof path) != 0 || ::stat(path, &st) != 0)
        return r;
    r.known = true;
    r.mode = st.st_mode & 07777;
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* pwp = nullptr;
    r.owner = getpwuid_r(st.st_uid, &pw, buf.data(), buf.size(), &pwp) == 0 && pwp
                  ? pw.pw_name
                  : std::to_string(st.st_uid);
    struct group gr {};
    struct group* grp = nullptr;
    r.group = getgrgid_r(st.st_gid, &gr, buf.data(), buf.size(), &grp) == 0 && grp
                  ? gr.gr_name
                  : std::to_string(st.st_gid);
    r.userIsOwner = geteuid() == st.st_uid;
    r.groupGrants = (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    r.inGroupNow = getegid() == st.st_gid;
    const int n = getgroups(0, nullptr);
    if (n > 0) {
        std::vector<gid_t> groups(static_cast<size_t>(n));
        const int got = getgroups(n, groups.data());
        for (int i = 0; i < got; ++i)
            r.inGroupNow = r.inGroupNow || groups[static_cast<size_t>(i)] == st.st_gid;
    }
    // What a new login of this user would have: the group database's list.
    struct passwd me {};
    struct passwd* mep = nullptr;
    std::vector<char> mine(16384);
    if (getpwuid_r(geteuid(), &me, mine.data(), mine.size(), &mep) == 0 && mep) {
        int count = 64;
        std::vector<gid_t> listed(static_cast<size_t>(count));
        if (getgrouplist(me.pw_name, me.pw_gid, listed.data(), &count) < 0 && count > 64) {
            listed.resize(static_cast<size_t>(count));
            getgrouplist(me.pw_name, me.pw_gid, listed.data(), &count);
        }
        for (int i = 0; i < count && i < static_cast<int>(listed.size()); ++i)
            r.inGroupListed = r.inGroupListed || listed[static_cast<size_t>(i)] == st.st_gid;
    }
    return r;
}

} // namespace platform
