#include "db/logo_read.h"

#include "common/text.h"
#include "db/sqlite_call.h"

#include <algorithm>
#include <new>

namespace {

// The name of the table's first column, quoted as an identifier: it comes from the file and is
// never pasted in as it stands.
// `plain` is the name as it stands (UTF-8), for blob I/O.
bool QuotedFirstColumn(sqlite3* db, std::u16string& quoted, std::string& plain,
                       std::u16string& error) {
    Statement all;
    if (all.Prepare(db, u"SELECT * FROM Logo;") != SQLITE_OK) {
        error = LibraryMessage(db);
        return false;
    }
    const void* name = sqlite3_column_name16(all.get(), 0);
    if (!name) {
        error = u"out of memory";
        return false;
    }
    quoted = u"\"";
    for (const char16_t* c = static_cast<const char16_t*>(name); *c; ++c) {
        quoted += *c;
        if (*c == u'"')
            quoted += *c;
    }
    quoted += u"\"";
    plain = Utf16ToUtf8(static_cast<const char16_t*>(name));
    return true;
}

bool Copy(const void* data, int size, std::vector<uint8_t>& bytes, std::u16string& error) {
    if (size <= 0)
        return true;
    if (!data) { // the library could not get the value's memory
        error = u"out of memory";
        return false;
    }
    try {
        const auto* from = static_cast<const uint8_t*>(data);
        bytes.assign(from, from + size);
    } catch (const std::bad_alloc&) {
        error = u"out of memory";
        return false;
    }
    return true;
}

// The first `count` bytes of the value in row `rowid` of column `column` (unquoted), through
// blob I/O: nothing more of it is read. Nothing when the table does not allow it.
void ReadPrefix(sqlite3* db, const char* column, int64_t rowid, int count,
                std::vector<uint8_t>& bytes) {
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db, "main", "Logo", column, rowid, 0, &blob) == SQLITE_OK) {
        const int n = std::min(count, sqlite3_blob_bytes(blob));
        try {
            bytes.resize(static_cast<size_t>(n));
            if (n > 0 && sqlite3_blob_read(blob, bytes.data(), n, 0) != SQLITE_OK)
                bytes.clear();
        } catch (const std::bad_alloc&) {
            bytes.clear();
        }
    }
    sqlite3_blob_close(blob);
}

} // namespace

bool LookAtLogo(sqlite3* db, int64_t wholeBytes, int prefixBytes, LogoLook& look,
                std::u16string& error) {
    look = LogoLook{};
    std::u16string column;
    std::string plain;
    if (!QuotedFirstColumn(db, column, plain, error))
        return false;
    // The value is read only in the branch where it is within the bound.
    const std::u16string sized = u"SELECT length(" + column + u"), CASE WHEN length(" + column +
                                 u") <= ?1 THEN " + column + u" END";
    Statement stmt;
    bool withRowid = true;
    if (stmt.Prepare(db, sized + u", rowid FROM Logo LIMIT 1;") != SQLITE_OK) {
        withRowid = false; // a view has no row ids
        if (stmt.Prepare(db, sized + u" FROM Logo LIMIT 1;") != SQLITE_OK) {
            error = LibraryMessage(db);
            return false;
        }
    }
    sqlite3_bind_int64(stmt.get(), 1, wholeBytes);
    const int rc = stmt.Step();
    if (rc == SQLITE_DONE)
        return true;
    if (rc != SQLITE_ROW) {
        error = LibraryMessage(db);
        return false;
    }
    look.hasRow = true;
    look.size = sqlite3_column_int64(stmt.get(), 0);
    if (look.size <= wholeBytes) {
        look.whole = true;
        const void* data = sqlite3_column_blob(stmt.get(), 1);
        if (!Copy(data, sqlite3_column_bytes(stmt.get(), 1), look.bytes, error))
            return false;
    } else if (prefixBytes > 0 && withRowid) {
        ReadPrefix(db, plain.c_str(), sqlite3_column_int64(stmt.get(), 2), prefixBytes, look.bytes);
    }
    if (stmt.Finalize() != SQLITE_OK) {
        error = LibraryMessage(db);
        look = LogoLook{};
        return false;
    }
    return true;
}
