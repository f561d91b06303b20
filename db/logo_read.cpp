#include "db/logo_read.h"

#include "common/text.h"
#include "db/sqlite_call.h"
#include "db/sqlite_failure.h"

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
        error = DbFailureText(db);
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

// Up to `count` bytes from the start of the value in row `rowid` of column `column`
// (unquoted), through blob I/O, which reads a blob or a text without loading the rest of it;
// the value's size in bytes in `size`. False when the table does not allow it.
bool ReadThroughBlobIo(sqlite3* db, const char* column, int64_t rowid, int64_t count, int64_t& size,
                       std::vector<uint8_t>& bytes) {
    sqlite3_blob* blob = nullptr;
    bool ok = false;
    if (sqlite3_blob_open(db, "main", "Logo", column, rowid, 0, &blob) == SQLITE_OK) {
        size = sqlite3_blob_bytes(blob);
        const int n = static_cast<int>(std::min(count, size));
        try {
            bytes.resize(static_cast<size_t>(n));
            ok = n == 0 || sqlite3_blob_read(blob, bytes.data(), n, 0) == SQLITE_OK;
        } catch (const std::bad_alloc&) {
        }
        if (!ok)
            bytes.clear();
    }
    sqlite3_blob_close(blob);
    return ok;
}

} // namespace

bool LookAtLogo(sqlite3* db, int64_t wholeBytes, int prefixBytes, LogoLook& look,
                std::u16string& error) {
    look = LogoLook{};
    std::u16string column;
    std::string plain;
    if (!QuotedFirstColumn(db, column, plain, error))
        return false;
    // The value is read only in the branch where it is within the bound. length() of a blob
    // comes from the row's header; that of a text would read it, so a text is measured and
    // read through blob I/O instead (a view, which has no row ids, reads it as it stands).
    const std::u16string& c = column;
    const std::u16string blobSize =
        u"CASE WHEN typeof(" + c + u") = 'blob' THEN length(" + c + u") END";
    const std::u16string common = u"SELECT typeof(" + c + u"), " + blobSize +
                                  u", CASE WHEN typeof(" + c + u") = 'blob' AND length(" + c +
                                  u") <= ?1 THEN " + c + u" WHEN typeof(" + c +
                                  u") IN ('integer', 'real') THEN " + c;
    Statement stmt;
    bool withRowid = true;
    if (stmt.Prepare(db, common + u" END, rowid FROM Logo LIMIT 1;") != SQLITE_OK) {
        withRowid = false; // a view has no row ids
        if (stmt.Prepare(db, common + u" WHEN typeof(" + c + u") = 'text' AND length(" + c +
                                 u") <= ?1 THEN " + c + u" END, length(" + c +
                                 u") FROM Logo LIMIT 1;") != SQLITE_OK) {
            error = DbFailureText(db);
            return false;
        }
    }
    sqlite3_bind_int64(stmt.get(), 1, wholeBytes);
    const int rc = stmt.Step();
    if (rc == SQLITE_DONE)
        return true;
    if (rc != SQLITE_ROW) {
        error = DbFailureText(db);
        return false;
    }
    look.hasRow = true;
    const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    if (type == "text" && withRowid) {
        const int64_t rowid = sqlite3_column_int64(stmt.get(), 3);
        int64_t size = 0;
        std::vector<uint8_t> head;
        if (ReadThroughBlobIo(db, plain.c_str(), rowid, std::max<int64_t>(prefixBytes, 0), size,
                              head)) {
            look.size = size;
            if (size <= wholeBytes) {
                look.whole = ReadThroughBlobIo(db, plain.c_str(), rowid, size, size, look.bytes);
                if (!look.whole) {
                    error = DbFailureText(db);
                    return false;
                }
            } else {
                look.bytes = std::move(head);
            }
        }
    } else {
        look.size = type == "blob"   ? sqlite3_column_int64(stmt.get(), 1)
                    : type == "text" ? sqlite3_column_int64(stmt.get(), 3)
                                     : sqlite3_column_bytes(stmt.get(), 2);
        if (look.size <= wholeBytes) {
            look.whole = true;
            const void* data = sqlite3_column_blob(stmt.get(), 2);
            if (!Copy(data, sqlite3_column_bytes(stmt.get(), 2), look.bytes, error))
                return false;
        } else if (prefixBytes > 0 && withRowid) {
            int64_t size = 0;
            ReadThroughBlobIo(db, plain.c_str(), sqlite3_column_int64(stmt.get(), 3), prefixBytes,
                              size, look.bytes);
        }
    }
    if (stmt.Finalize() != SQLITE_OK) {
        error = DbFailureText(db);
        look = LogoLook{};
        return false;
    }
    return true;
}
