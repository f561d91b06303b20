// Any settings file: its bytes decode in whichever encoding they are and a rewrite in that
// encoding reads back the same; parsing never fails, writing it back is stable, and setting
// one key makes it readable without changing a key of another section.
#include "platform/posix/ini_document.h"
#include "platform/posix/profile_text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

using platform::posix::IniDocument;
namespace posix = platform::posix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const posix::ProfileEncoding encoding = posix::DetectProfileEncoding(bytes);
    const std::string text = posix::DecodeProfileText(bytes, encoding);
    if (posix::DecodeProfileText(posix::EncodeProfileText(text, encoding), encoding) != text)
        std::abort();
    IniDocument doc(text);
    // The look-up made line by line as the bytes go past gives what the whole document gives,
    // fed in blocks of any size.
    for (const auto& [section, key] : {std::pair{"Common", "Boxes"}, std::pair{"Other", "x"}}) {
        posix::IniLookup lookup(section, key);
        posix::ProfileLineReader lines(encoding);
        auto line = [&](std::string_view l) {
            lookup.Line(l);
            return !lookup.Done();
        };
        const size_t step = size % 7 + 1;
        bool more = true;
        for (size_t at = 0; at < bytes.size() && more; at += step)
            more = lines.Feed(bytes.substr(at, step), line);
        if (more)
            lines.End(line);
        // Lines beyond the reader's bound are cut by it, on purpose.
        size_t longest = 0;
        for (size_t start = 0; start <= text.size();) {
            const size_t end = std::min(text.find('\n', start), text.size());
            longest = std::max(longest, end - start);
            start = end + 1;
        }
        if (longest <= posix::ProfileLineReader::kMaxLine &&
            lookup.Value() != doc.Get(section, key))
            std::abort();
    }
    std::string once = doc.Text();
    if (IniDocument(once).Text() != once)
        std::abort();

    auto other = doc.Get("Other", "x");
    doc.Get("Common", "Boxes");
    doc.Set("Common", "Boxes", "/srv/x.db");
    if (doc.Get("common", "BOXES") != std::optional<std::string>("/srv/x.db"))
        std::abort();
    if (doc.Get("Other", "x") != other)
        std::abort();
    doc.RemoveKey("Common", "Boxes");
    doc.RemoveSection("Other");
    if (doc.Get("Other", "x"))
        std::abort();
    IniDocument again(doc.Text());
    return 0;
}
