#include "common/strings.h"
#include "common/text.h"
#include "res/string_table.h"

#include <fstream>
#include <gtest/gtest.h>
#include <string>

// The compiled table holds every line of res/strings.tsv, text for text, named or not; the
// system's own 71 texts are the unnamed ones.
TEST(StringTable, MatchesTheTableFile) {
    std::ifstream in(KEYVANE_SOURCE_DIR "/res/strings.tsv");
    ASSERT_TRUE(in);
    std::string line;
    int count = 0, unnamed = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        int id = std::stoi(line.substr(0, tab));
        std::string text = line.substr(tab + 1);
        if (size_t second = text.find('\t'); second != std::string::npos)
            text.erase(0, second + 1); // the name
        else
            ++unnamed;
        for (auto [from, to] : {std::pair{"\\r", "\r"}, std::pair{"\\n", "\n"}})
            for (size_t p; (p = text.find(from)) != std::string::npos;)
                text.replace(p, 2, to);
        EXPECT_EQ(Utf16ToUtf8(StringText(id)), text) << id;
        ++count;
    }
    EXPECT_EQ(unnamed, 71);
    EXPECT_EQ(kStringTableSize, count);
}

TEST(StringTable, UnknownIdIsEmptyAndLoadCuts) {
    EXPECT_EQ(std::u16string(StringText(99999)), u"");
    char16_t buf[5] = u"xxxx";
    EXPECT_EQ(LoadStringTo(12345, buf, 5), 0u);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(LoadStringTo(270, buf, 5), 4u);
    EXPECT_EQ(std::u16string(buf), u"Карт");
    EXPECT_EQ(std::u16string(StringText(214)),
              u"CPort::SendChar - WaitForMultipleObjects завершился с ошибкой  WAIT_FAILED");
}
