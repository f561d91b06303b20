#pragma once
// A connection that stays on the file its path names. The management program may move another
// file over the locker file, or delete it and make it anew; a connection on the old file would
// read what nobody writes and write where nobody reads. Each user (the follower, the writer,
// the key reader) looks before its work and is moved to the file at the path.
#include "platform/files.h"

#include <string>

struct sqlite3;

enum class PathFile {
    Same,     // the connection has the file the path names
    Reopened, // another file stands there: the connection is on it now
    Missing,  // nothing can be found at the path (`error` has the system's code)
    Unopened, // a file is there but does not open (`reason` has the library's words)
};

// Compares the file at `path` with `identity` (of the file `db` has open; a null `db` has
// none). Another file is opened without ever creating one, waiting up to `busyMs` for a lock
// at each statement; only then is the old connection closed and `identity` replaced. On any
// other answer `db` and `identity` are left as they were.
PathFile FollowFileAtPath(const std::u16string& path, int busyMs, platform::FileIdentity& identity,
                          sqlite3*& db, int& error, std::u16string& reason);
