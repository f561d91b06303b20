#pragma once
#include "common/text.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace linktest {

// Lines the link traced, captured from the debug output (standard error).
class TraceCapture {
public:
    TraceCapture() { testing::internal::CaptureStderr(); }
    std::string Text() {
        if (!m_done) {
            m_text = testing::internal::GetCapturedStderr();
            m_done = true;
        }
        return m_text;
    }
    bool Has(std::u16string_view text) {
        return Text().find(Utf16ToUtf8(text)) != std::string::npos;
    }
    ~TraceCapture() { Text(); }

private:
    bool m_done = false;
    std::string m_text;
};

} // namespace linktest
