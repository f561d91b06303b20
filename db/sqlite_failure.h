#pragma once
// What a failure of the database library means for the station: whether it may pass by itself
// (a write then waits and is tried again, as behind another program's lock), and the words the
// desk reads for it. Every dialog, panel and journal row that shows a database failure takes
// its text from here, so one failure reads the same everywhere.
#include <string>
#include <string_view>

struct sqlite3;

// A full disk, a file or folder made read-only, an I/O error, a file that is for a while not a
// database (or not whole), one that does not open: each ends when someone mends the disk or
// the file, and the write can land then. Another program's lock is one of them too.
// A missing column, a trigger that refuses, a view in place of the table do not pass.
bool IsPassingFailure(int code);

// A sentence in Russian that says what happened and what to do, with the library's own
// `message` after it in parentheses. `code` may be a primary or an extended result code.
std::u16string DbFailureText(int code, std::u16string_view message);
// The same for the connection's last failure: its extended code and its message.
std::u16string DbFailureText(sqlite3* db);
