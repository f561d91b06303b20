#pragma once
// Whether another program holds a database file's lock so that a reader must wait: asked at
// start, before the load, so that a busy file is waited for with a word to the operator
// instead of a statement that gives up after its busy wait.
#include <string>

enum class FileLock {
    Free,  // a read could start now (or the file is not there: nobody holds it)
    Busy,  // another connection holds a lock that keeps readers out
    Error, // the file cannot be opened or read at all; `reason` says why
};

// Takes and lets go of a read lock on the file at `path` at once, without waiting. `reason`
// gets the library's message for Busy and Error.
FileLock ProbeFileLock(const char16_t* path, std::u16string& reason);
