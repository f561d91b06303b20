// Any settings file: its bytes decode in whichever encoding they are and a rewrite in that
// encoding reads back the same; parsing never fails, writing it back is stable, and setting
// one key makes it readable without changing a key of another section.
#include "platform/posix/ini_document.h"
#include "platform/posix/profile_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using platform::posix::IniDocument;
namespace posix = platform::posix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const posix::ProfileEncoding encoding = posix::DetectProfileEncoding(bytes);
    const std::string text = posix::DecodeProfileText(bytes, encoding);
    if (posix::DecodeProfileText(posix::EncodeProfileText(text, encoding), encoding) != text)
        std::abort();
    IniDocument doc(text);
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
