#include "db/sqlite_call.h"

#include "common/text.h"
#include "db/sqlite_failure.h"

int Statement::Prepare(sqlite3* db, std::u16string_view sql) {
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    if (!db)
        return SQLITE_MISUSE;
    return sqlite3_prepare16_v2(db, sql.data(), static_cast<int>(sql.size() * sizeof(char16_t)),
                                &m_stmt, nullptr);
}

int Statement::Finalize() {
    int rc = sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    return rc;
}

int RunStatement(sqlite3* db, std::u16string_view sql) {
    Statement stmt;
    int rc = stmt.Prepare(db, sql);
    if (rc != SQLITE_OK)
        return rc;
    while ((rc = stmt.Step()) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        return rc;
    return stmt.Finalize();
}

std::u16string LibraryMessage(sqlite3* db) {
    if (!db)
        return u"out of memory";
    const void* text = sqlite3_errmsg16(db);
    if (!text)
        return u"out of memory";
    return std::u16string(static_cast<const char16_t*>(text));
}

std::u16string CodeMessage(int code) {
    const char* text = sqlite3_errstr(code);
    return Utf8ToUtf16(text ? text : "");
}

void BoundLibraryMemory(sqlite3_int64 bytes) {
    sqlite3_soft_heap_limit64(bytes);
}

bool OpenFile(const char16_t* path, int busyMs, sqlite3*& db, std::u16string& error) {
    if (!path) {
        error = CodeMessage(SQLITE_MISUSE);
        return false;
    }
    sqlite3* opened = nullptr;
    if (sqlite3_open16(path, &opened) != SQLITE_OK) {
        error = DbFailureText(opened);
        sqlite3_close(opened); // the library may hand back a connection even when it failed
        return false;
    }
    sqlite3_busy_timeout(opened, busyMs);
    db = opened;
    return true;
}

bool OpenExistingFile(const char16_t* path, int busyMs, sqlite3*& db, std::u16string& error) {
    if (!path) {
        error = CodeMessage(SQLITE_MISUSE);
        return false;
    }
    sqlite3* opened = nullptr;
    const std::string utf8 = Utf16ToUtf8(path);
    if (sqlite3_open_v2(utf8.c_str(), &opened, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        error = DbFailureText(opened);
        sqlite3_close(opened);
        return false;
    }
    sqlite3_busy_timeout(opened, busyMs);
    db = opened;
    return true;
}

std::u16string_view ColumnText(sqlite3_stmt* stmt, int i) {
    auto* text = static_cast<const char16_t*>(sqlite3_column_text16(stmt, i));
    if (!text)
        return {};
    // Bytes are asked for after the text, as the library wants, so they count UTF-16 units.
    int bytes = sqlite3_column_bytes16(stmt, i);
    return std::u16string_view(text, static_cast<size_t>(bytes) / sizeof(char16_t));
}

void CopyField(char16_t* dst, size_t cap, std::u16string_view text) {
    if (cap == 0)
        return;
    size_t n = text.size() < cap - 1 ? text.size() : cap - 1;
    if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
        --n; // a cut pair would leave half a character
    for (size_t k = 0; k < n; ++k)
        dst[k] = text[k] == u'\0' ? kNulShownAs : text[k];
    dst[n] = u'\0';
}

void CopyColumnField(sqlite3_stmt* stmt, int i, char16_t* dst, size_t cap) {
    const auto* bytes = sqlite3_column_text(stmt, i);
    const size_t size = bytes ? static_cast<size_t>(sqlite3_column_bytes(stmt, i)) : 0;
    for (size_t k = 0; k < size; ++k) {
        if (bytes[k] >= 0x80) {
            // The library's own conversion, so that text that is not ASCII (or not UTF-8)
            // reads exactly as it always has.
            CopyField(dst, cap, ColumnText(stmt, i));
            return;
        }
    }
    if (cap == 0)
        return;
    const size_t n = size < cap - 1 ? size : cap - 1;
    for (size_t k = 0; k < n; ++k)
        dst[k] = bytes[k] == 0 ? kNulShownAs : bytes[k];
    dst[n] = u'\0';
}
