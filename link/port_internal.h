#pragma once
// What the link's own files share and nobody else needs.

// Which worker thread runs the current code: ThreadFinished counts each one out once.
enum class CPortRole { None, Reader, Checker };
extern thread_local CPortRole t_portRole;
