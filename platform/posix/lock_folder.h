#pragma once
// Where the instance locks of this user lie, chosen from what the environment offers; apart
// from the lock itself so that the choice can be tried on folders of a test's own.
#include <string>

namespace platform::posix {

// `runtimeDir` (XDG_RUNTIME_DIR) when it is an absolute folder; else `userRuntimeDir` (the
// login's runtime folder of this user) when it is a private folder of this user; else the
// folder quellmark-<uid> in `tempDir` (TMPDIR, else /tmp), made private when missing. Empty
// when none of them will do.
std::string ChooseLockFolder(const char* runtimeDir, const std::string& userRuntimeDir,
                             const char* tempDir);

} // namespace platform::posix
