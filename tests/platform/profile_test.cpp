// Profile files: look-up with defaults and cutting, and rewriting that keeps the rest of the file.
#include "platform/event.h"
#include "platform/profile.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

namespace fs = std::filesystem;
using platform::ProfileReadString;
using platform::ProfileWriteString;

namespace {

class ProfileTest : public testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("kv-profile");
        ASSERT_FALSE(dir.empty());
        file = dir / "Locks.ini";
        wfile = file.u16string();
    }
    void TearDown() override { RemoveTempDir(dir); }

    void Put(const std::string& text) { std::ofstream(file, std::ios::binary) << text; }
    std::string Text() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::u16string Get(const char16_t* section, const char16_t* key, const char16_t* def,
                       size_t cap = 260) {
        std::u16string buf(cap, u'#');
        size_t n = ProfileReadString(section, key, def, buf.data(), cap, wfile.c_str());
        EXPECT_EQ(buf[n], u'\0');
        return buf.substr(0, n);
    }
    bool Set(const char16_t* section, const char16_t* key, const char16_t* value) {
        return ProfileWriteString(section, key, value, wfile.c_str());
    }

    fs::path dir, file;
    std::u16string wfile;
};

TEST_F(ProfileTest, ReadsValuesAndFallsBackToTheDefault) {
    Put("; a comment=not a key\n"
        "[Common]\n"
        "  Mode = 2  \n"
        "Boxes=\"/srv/a b/x.db\"\n"
        "Tapes=/путь/журнал.db\n"
        "Mode=3\n"
        "[Other]\n"
        "Key=other\n"
        "[common]\n"
        "Late=second section of the same name\n");
    struct Case {
        const char16_t *section, *key, *def, *want;
    } cases[] = {
        {u"Common", u"Mode", u"d", u"2"}, // blanks dropped, the first of two keys counts
        {u"COMMON", u"boxes", u"d", u"/srv/a b/x.db"},       // names ignore case, quotes dropped
        {u" Common ", u"Tapes\t", u"d", u"/путь/журнал.db"}, // blanks around names
        {u"Common", u"Key", u"d", u"d"},                     // belongs to another section
        {u"Common", u"Late", u"d", u"d"},                    // only the first [Common] counts
        {u"Common", u"a comment", u"d", u"d"},               // a comment line is no key
        {u"Missing", u"Mode", u"fallback  ", u"fallback"},   // trailing blanks of a default go
        {u"Common", u"Missing", nullptr, u""},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Get(cases[i].section, cases[i].key, cases[i].def), cases[i].want) << "case " << i;

    fs::remove(file);
    EXPECT_EQ(Get(u"Common", u"Mode", u"none"), u"none");
}

TEST_F(ProfileTest, CutsTheValueToTheBuffer) {
    Put("[S]\nk=abcdef\n");
    EXPECT_EQ(Get(u"S", u"k", u"", 4), u"abc");
    EXPECT_EQ(Get(u"S", u"k", u"", 1), u"");
    EXPECT_EQ(Get(u"S", u"missing", u"0123456789", 6), u"01234");
}

TEST_F(ProfileTest, CreatesTheFileWithKeysInTheOrderWritten) {
    ASSERT_TRUE(Set(u"Common", u"Mode", u"2"));
    ASSERT_TRUE(Set(u"Common", u"Boxes", u"/a/qmlocks.db"));
    ASSERT_TRUE(Set(u"Common", u"Tapes", u"/a/qmtapes.db"));
    EXPECT_EQ(Text(), "[Common]\nMode=2\nBoxes=/a/qmlocks.db\nTapes=/a/qmtapes.db\n");
}

TEST_F(ProfileTest, RewritesInPlaceAndKeepsTheOtherLines) {
    Put("; station settings\n"
        "[Common]\n"
        "; where the lockers are\n"
        "Boxes=/old.db\n"
        "\n"
        "; the next one\n"
        "[Other]\n"
        "x=1\n");
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    ASSERT_TRUE(Set(u" common ", u"BOXES ", u"/new.db"));
    ASSERT_TRUE(Set(u"Common", u"Tapes", u"/t.db"));
    ASSERT_TRUE(Set(u"Other", u"y", u"2"));
    ASSERT_TRUE(Set(u"New", u"k", u"v"));
    EXPECT_EQ(Text(), "; station settings\n"
                      "[Common]\n"
                      "; where the lockers are\n"
                      "Boxes=/new.db\n"
                      "Tapes=/t.db\n"
                      "\n"
                      "; the next one\n"
                      "[Other]\n"
                      "x=1\n"
                      "y=2\n"
                      "[New]\n"
                      "k=v\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    ASSERT_TRUE(Set(u"Other", u"x", nullptr));  // removes the key
    ASSERT_TRUE(Set(u"New", nullptr, nullptr)); // removes the section
    EXPECT_EQ(Text(), "; station settings\n[Common]\n; where the lockers are\nBoxes=/new.db\n"
                      "Tapes=/t.db\n\n; the next one\n[Other]\ny=2\n");
    // Only the file itself is left in the folder: no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(ProfileTest, KeepsWindowsLineEndsAndWritesThroughALink) {
    fs::path real = dir / "real.ini";
    std::ofstream(real, std::ios::binary) << "\xEF\xBB\xBF[Common]\r\nMode=2\r\n";
    fs::create_symlink(real, file);
    ASSERT_TRUE(Set(u"Common", u"Boxes", u"/b.db"));
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(Text(), "\xEF\xBB\xBF[Common]\r\nMode=2\r\nBoxes=/b.db\r\n");
    EXPECT_EQ(Get(u"Common", u"Mode", u""), u"2");
}

// The bytes of `utf8` as UTF-16 with its byte-order mark, in either byte order.
std::string Utf16(const std::string& utf8, bool littleEndian) {
    std::string out = littleEndian ? "\xFF\xFE" : "\xFE\xFF";
    for (char16_t u : fs::path(utf8).u16string()) {
        const char low = static_cast<char>(u & 0xFF), high = static_cast<char>(u >> 8);
        out += littleEndian ? std::string{low, high} : std::string{high, low};
    }
    return out;
}

// A file in any encoding the desk may have (the Windows build writes UTF-16LE with its mark)
// is read, and a rewrite keeps its encoding and its other lines.
TEST_F(ProfileTest, ReadsAndRewritesEveryEncodingOfTheFile) {
    const std::string lines = "[Common]\r\nBoxes=/srv/шкафчики/x.db\r\n; примечание\r\n";
    const std::string after =
        "[Common]\r\nBoxes=/srv/шкафчики/x.db\r\nTapes=/журнал.db\r\n; примечание\r\n";
    struct Case {
        const char* name;
        std::string before, written;
    } cases[] = {
        {"UTF-16LE", Utf16(lines, true), Utf16(after, true)},
        {"UTF-16BE", Utf16(lines, false), Utf16(after, false)},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + lines, "\xEF\xBB\xBF" + after},
        {"UTF-8", lines, after},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.before);
        EXPECT_EQ(Get(u"Common", u"Boxes", u"default"), u"/srv/шкафчики/x.db");
        EXPECT_EQ(platform::ProfileFileRefusal(wfile.c_str()).kind, platform::ProfileRefusal::None);
        ASSERT_TRUE(Set(u"Common", u"Tapes", u"/журнал.db"));
        EXPECT_EQ(Text(), c.written);
        EXPECT_EQ(Get(u"Common", u"Tapes", u""), u"/журнал.db");
    }
    // Half a character at the end of a UTF-16 file is a replacement character, not a loss of
    // the lines before it.
    Put(Utf16("[S]\nk=v\n", true) + "x");
    EXPECT_EQ(Get(u"S", u"k", u""), u"v");
}

// A UTF-16 file that lost its mark (copied by a tool that drops it) is recognised by its zero
// bytes and read; a file copied from a Windows desk in code page 1251 is read in it; the trace
// is told how each was read. A line longer than any settings value before the key does not
// hide it.
TEST_F(ProfileTest, ReadsUtf16WithoutItsMarkCp1251AndLongLines) {
    using Note = platform::ProfileNote;
    const std::string lines =
        "; " + std::string(20000, 'x') + "\r\n[Common]\r\nBoxes=/srv/x.db\r\n";
    // "/mnt/Общие документы/qm locks.db" in code page 1251, a line of 1251 before it that
    // ends in the one byte the code page leaves unassigned (0x98), which a rewrite keeps.
    const std::string cp1251Path =
        "/mnt/\xCE\xE1\xF9\xE8\xE5 \xE4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xFB/qm locks.db";
    const std::string cp1251 =
        "; \xCF\xF3\xF2\xE8 \xEA \xE1\xE0\xE7\xE0\xEC\x98\r\n[Common]\r\nBoxes=" + cp1251Path +
        "\r\nTapes=/srv/\xB9\xA8.db\r\n";
    struct Case {
        const char* name;
        std::string bytes;
        Note note;
        std::u16string boxes;
    } cases[] = {
        {"UTF-16LE without its mark", Utf16(lines, true).substr(2), Note::Utf16LeWithoutMark,
         u"/srv/x.db"},
        {"UTF-16BE without its mark", Utf16(lines, false).substr(2), Note::Utf16BeWithoutMark,
         u"/srv/x.db"},
        {"UTF-16LE with its mark", Utf16(lines, true), Note::None, u"/srv/x.db"},
        {"UTF-8", lines, Note::None, u"/srv/x.db"},
        {"UTF-8 with a stray zero byte", std::string("[Common]\nBoxes=/srv/x.db\n\0", 26),
         Note::ZeroBytesInUtf8, u"/srv/x.db"},
        {"code page 1251", cp1251, Note::Cp1251, u"/mnt/Общие документы/qm locks.db"},
        // Valid UTF-8 stays UTF-8, a multi-byte character cut at the file's end included.
        {"UTF-8 Cyrillic", "[Common]\nBoxes=/mnt/Общие/x.db\n;\xD0", Note::None,
         u"/mnt/Общие/x.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put(c.bytes);
        EXPECT_EQ(Get(u"Common", u"Boxes", u"default"), c.boxes);
        EXPECT_EQ(platform::ProfileFileNote(wfile.c_str()), c.note);
    }
    // A rewrite keeps the code page and the lines the station did not write.
    Put(cp1251);
    EXPECT_EQ(Get(u"Common", u"Tapes", u""), u"/srv/№Ё.db");
    ASSERT_TRUE(Set(u"Common", u"Mode", u"2"));
    EXPECT_EQ(Text(), cp1251 + "Mode=2\r\n");
    ASSERT_TRUE(Set(u"Common", u"Mode", u"Ω"));
    EXPECT_EQ(Text(), cp1251 + "Mode=?\r\n") << "a character the code page lacks";
}

TEST_F(ProfileTest, RefusesWritesThatWouldBreakTheFile) {
    const std::string before = "[Common]\nMode=2\n";
    Put(before);
    struct Case {
        const char16_t *section, *key, *value;
    } refused[] = {
        {u"Common", u"Boxes", u"/a.db\n[Evil]\nx=1"}, // a value may not start new lines
        {u"Common", u"Bo=xes", u"v"},
        {u"Com]mon", u"Boxes", u"v"},
        {u"Com\nmon", u"Boxes", u"v"},
        {u"Common", u"", u"v"},
        {u"Common", u"  ", u"v"},
        // Lines that would read as a section header or a comment, not as the key.
        {u"Common", u"[x", u"v"},
        {u"Common", u" [x", u"v"},
        {u"Common", u"\t;x", u"v"},
        {u"Common", u";x", u"v"},
    };
    for (const Case& c : refused) {
        platform::SetLastError(0);
        EXPECT_FALSE(Set(c.section, c.key, c.value));
        EXPECT_EQ(platform::LastError(), EINVAL);
    }
    EXPECT_EQ(Text(), before);

    // A file that cannot be read is never replaced; a missing folder is an error.
    fs::path folderAsFile = dir / "sub.ini";
    fs::create_directory(folderAsFile);
    EXPECT_FALSE(ProfileWriteString(u"S", u"k", u"v", folderAsFile.u16string().c_str()));
    EXPECT_TRUE(fs::is_directory(folderAsFile));
    std::u16string missing = (dir / "none" / "x.ini").u16string();
    EXPECT_FALSE(ProfileWriteString(u"S", u"k", u"v", missing.c_str()));
    EXPECT_EQ(platform::LastError(), ENOENT);
}

// A pipe or a file far larger than a settings file at the settings path is not read (a pipe
// would block start-up), is never replaced, and the reason can be traced. A settings file
// that carries a few MiB of other lines is read like any other.
TEST_F(ProfileTest, OnlyASettingsSizedRegularFileIsRead) {
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(Get(u"Common", u"Mode", u"d"), u"d");
    EXPECT_FALSE(Set(u"Common", u"Mode", u"2"));
    EXPECT_EQ(fs::status(file).type(), fs::file_type::fifo);
    EXPECT_EQ(platform::ProfileFileRefusal(wfile.c_str()).kind,
              platform::ProfileRefusal::NotRegularFile);

    fs::remove(file);
    Put("[Common]\nMode=2\n;" + std::string(2 << 20, 'x') + "\n");
    EXPECT_EQ(Get(u"Common", u"Mode", u"d"), u"2");
    EXPECT_EQ(platform::ProfileFileRefusal(wfile.c_str()).kind, platform::ProfileRefusal::None);

    const auto huge = (std::uintmax_t{16} << 20) + 1; // sparse: nothing is written
    fs::resize_file(file, huge);
    EXPECT_EQ(Get(u"Common", u"Mode", u"d"), u"d");
    EXPECT_FALSE(Set(u"Common", u"Mode", u"3"));
    EXPECT_EQ(platform::LastError(), EFBIG);
    EXPECT_EQ(fs::file_size(file), huge);
    const platform::ProfileRefusal large = platform::ProfileFileRefusal(wfile.c_str());
    EXPECT_EQ(large.kind, platform::ProfileRefusal::TooLarge);
    EXPECT_EQ(large.limitMiB, 16);

    fs::remove(file);
    EXPECT_EQ(platform::ProfileFileRefusal(wfile.c_str()).kind, platform::ProfileRefusal::None)
        << "a missing file reads as empty";
}

} // namespace
