// The follower's thread: one round per poll interval. A round looks at which file the path
// names, then at the file's data version (a counter the library raises for every commit by
// another connection, read from the file's header under a shared lock held for microseconds);
// only a new version costs a read of the map, made in one read transaction so that the
// picture is one state of the file.
#include "db/locker_follower.h"

#include "common/command_target.h"
#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "common/trace.h"
#include "db/file_at_path.h"
#include "db/logo_read.h"
#include "db/sqlite_call.h"
#include "db/sqlite_failure.h"
#include "platform/port_diagnostics.h"
#include "res/string_ids.h"

#include <algorithm>
#include <chrono>

namespace {

// A logo is told apart by its size and its first bytes: hashing a huge blob on every change
// of the file would cost more than the change.
constexpr int kLogoHashBytes = 1 << 20;

std::u16string Formatted(int id, std::initializer_list<FormatArg> args) {
    char16_t text[1024];
    FormatTextArgs(text, std::size(text), StringText(id), args);
    return text;
}

// The file's data version; the library's code.
int DataVersion(sqlite3* db, int64_t& version) {
    Statement stmt;
    int rc = stmt.Prepare(db, u"PRAGMA data_version;");
    if (rc != SQLITE_OK)
        return rc;
    rc = stmt.Step();
    if (rc != SQLITE_ROW)
        return rc;
    version = sqlite3_column_int64(stmt.get(), 0);
    return stmt.Finalize();
}

// FNV-1a over the logo's length and its first bytes; 0 without a row or a table. Only those
// bytes are read, whatever the value's size.
uint64_t LogoHash(sqlite3* db) {
    LogoLook look;
    std::u16string ignored;
    if (!LookAtLogo(db, kLogoHashBytes, kLogoHashBytes, look, ignored) || !look.hasRow)
        return 0;
    uint64_t hash = 1469598103934665603ULL ^ static_cast<uint64_t>(look.size);
    const size_t n = std::min(look.bytes.size(), size_t{kLogoHashBytes});
    for (size_t i = 0; i < n; ++i)
        hash = (hash ^ look.bytes[i]) * 1099511628211ULL;
    return hash | 1; // never 0, which is "no logo"
}

} // namespace

CLockerFollower::CLockerFollower(CommandTarget* target, int notifyId)
    : m_target(target), m_notifyId(notifyId) {}

CLockerFollower::~CLockerFollower() {
    Stop();
}

void CLockerFollower::Start(const char16_t* path, int pollMs) {
    Stop();
    m_path = path ? path : u"";
    m_pollMs = pollMs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
    }
    m_version = -1;
    m_everOpened = false;
    m_haveLogoHash = false;
    m_trouble.clear();
    m_thread = std::thread(&CLockerFollower::Run, this);
}

void CLockerFollower::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    CloseConnection();
}

bool CLockerFollower::Take(LockerFileNews& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_hasNews)
        return false;
    out = std::move(m_news);
    m_news = LockerFileNews{};
    m_hasNews = false;
    return true;
}

uint64_t CLockerFollower::Rounds() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_rounds;
}

uint64_t CLockerFollower::Reads() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reads;
}

void CLockerFollower::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        lock.unlock();
        Round();
        lock.lock();
        ++m_rounds;
        m_wake.wait_for(lock, std::chrono::milliseconds(m_pollMs), [&] { return m_stop; });
    }
}

void CLockerFollower::CloseConnection() {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
}

void CLockerFollower::Round() {
    int err = 0;
    std::u16string reason;
    // Never creating the file: a path that names nothing must stay that way for the
    // management program to see.
    switch (FollowFileAtPath(m_path, kBusyWaitMs, m_identity, m_db, err, reason)) {
    case PathFile::Same:
        break;
    case PathFile::Missing:
        // The connection stays on the file it has (a deleted file still reads), but what it
        // reads is no longer the file at the path: nothing more is read until one is there.
        SetTrouble(platform::IsMissingFileError(err)
                       ? Formatted(IDS_FOLLOW_MISSING, {std::u16string_view(m_path)})
                       : Formatted(IDS_FOLLOW_NOT_EXAMINED,
                                   {std::u16string_view(m_path),
                                    std::u16string_view(Utf8ToUtf16(platform::ErrorText(err)))}));
        return;
    case PathFile::Unopened:
        SetTrouble(Formatted(IDS_FOLLOW_UNREADABLE, {std::u16string_view(reason)}));
        return;
    case PathFile::Reopened: {
        const bool replaced = m_everOpened;
        m_everOpened = true;
        m_version = -1;
        if (replaced) {
            Trace(Formatted(IDS_FOLLOW_REPLACED, {std::u16string_view(m_path)}));
            std::lock_guard<std::mutex> lock(m_mutex);
            m_news.fileReplaced = true;
        }
        break;
    }
    }
    int64_t version = 0;
    int rc = DataVersion(m_db, version);
    if (rc != SQLITE_OK) {
        if (!IsBusy(rc))
            SetTrouble(
                Formatted(IDS_FOLLOW_UNREADABLE, {std::u16string_view(DbFailureText(m_db))}));
        return; // busy: looked at again on the next round
    }
    if (version == m_version) {
        SetTrouble({}); // back at its place unchanged
        return;
    }

    LockerPicture picture;
    std::u16string error;
    rc = RunStatement(m_db, u"BEGIN;");
    bool read = rc == SQLITE_OK && LoadLockerPicture(m_db, picture, error);
    if (rc != SQLITE_OK)
        error = DbFailureText(m_db);
    const int failed = read ? SQLITE_OK : rc != SQLITE_OK ? rc : sqlite3_extended_errcode(m_db);
    const uint64_t logo = read ? LogoHash(m_db) : 0;
    if (!sqlite3_get_autocommit(m_db))
        RunStatement(m_db, u"COMMIT;");
    if (!read) {
        if (!IsBusy(failed))
            SetTrouble(Formatted(IDS_FOLLOW_UNREADABLE, {std::u16string_view(error)}));
        return;
    }
    m_version = version;
    const bool logoChanged = m_haveLogoHash && logo != m_logoHash;
    m_logoHash = logo;
    m_haveLogoHash = true;
    SetTrouble({});
    Publish(std::move(picture), logoChanged);
}

void CLockerFollower::SetTrouble(const std::u16string& trouble) {
    if (trouble == m_trouble)
        return;
    if (trouble.empty())
        Trace(Formatted(IDS_FOLLOW_READABLE, {std::u16string_view(m_path)}));
    else
        Trace(Formatted(IDS_FOLLOW_TROUBLE, {std::u16string_view(trouble)}));
    m_trouble = trouble;
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_news.trouble = trouble;
        m_news.troubleChanged = true;
        post = !m_hasNews;
        m_hasNews = true;
    }
    if (post && m_target)
        m_target->Post(m_notifyId);
}

void CLockerFollower::Publish(LockerPicture&& picture, bool logoChanged) {
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_reads;
        m_news.picture = std::move(picture);
        m_news.hasPicture = true;
        m_news.logoChanged = m_news.logoChanged || logoChanged;
        post = !m_hasNews;
        m_hasNews = true;
    }
    if (post && m_target)
        m_target->Post(m_notifyId);
}
