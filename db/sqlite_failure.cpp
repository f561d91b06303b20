#include "db/sqlite_failure.h"

#include "common/format.h"
#include "common/strings.h"
#include "db/sqlite_call.h"
#include "res/string_ids.h"

namespace {

bool Starts(std::u16string_view text, std::u16string_view head) {
    return text.substr(0, head.size()) == head;
}

// The library gives one code (SQLITE_ERROR) for every fault of a statement; the message
// tells them apart.
int ErrorTextId(std::u16string_view message) {
    if (Starts(message, u"no such table"))
        return IDS_DBFAIL_NO_TABLE;
    if (Starts(message, u"no such column") || message.find(u"has no column named") != message.npos)
        return IDS_DBFAIL_NO_COLUMN;
    if (message.find(u"because it is a view") != message.npos)
        return IDS_DBFAIL_VIEW;
    return IDS_DBFAIL_OTHER;
}

int TextId(int code, std::u16string_view message) {
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return IDS_DBFAIL_BUSY;
    case SQLITE_FULL:
        return IDS_DBFAIL_FULL;
    case SQLITE_READONLY:
        return IDS_DBFAIL_READONLY;
    case SQLITE_IOERR:
        return IDS_DBFAIL_IO;
    case SQLITE_NOTADB:
        return IDS_DBFAIL_NOT_A_DB;
    case SQLITE_CORRUPT:
        return IDS_DBFAIL_CORRUPT;
    case SQLITE_CANTOPEN:
        return IDS_DBFAIL_CANT_OPEN;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return IDS_DBFAIL_NO_ACCESS;
    case SQLITE_NOMEM:
        return IDS_DBFAIL_NO_MEMORY;
    case SQLITE_CONSTRAINT:
        return IDS_DBFAIL_REFUSED;
    case SQLITE_ERROR:
        return ErrorTextId(message);
    case SQLITE_DONE: // a table that must have a row has none
        return IDS_DBFAIL_NO_ROW;
    default:
        return IDS_DBFAIL_OTHER;
    }
}

} // namespace

bool IsPassingFailure(int code) {
    switch (code & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_READONLY:
    case SQLITE_IOERR:
    case SQLITE_NOTADB:
    // A file copied over in place reads as damaged until the copy ends; a damaged file is
    // mended by a restore. Either way dropping the write would lose it for good.
    case SQLITE_CORRUPT:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
        return true;
    default:
        return false;
    }
}

std::u16string DbFailureText(int code, std::u16string_view message) {
    const char16_t* format = StringText(TextId(code, message));
    std::u16string text(std::char_traits<char16_t>::length(format) + message.size() + 16, u'\0');
    text.resize(FormatTextArgs(text.data(), text.size(), format, {message}));
    return text;
}

std::u16string DbFailureText(sqlite3* db) {
    return DbFailureText(db ? sqlite3_extended_errcode(db) : SQLITE_NOMEM, LibraryMessage(db));
}
