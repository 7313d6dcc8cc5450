// The formatting-code filter over any bytes: what remains is a subsequence
// of the text without a formatting code, and filtering it again changes
// nothing.
#include "irc/AmbrelCommon.h"

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>

using namespace orv::fuzz;

namespace {

bool IsSubsequence(std::string_view part, std::string_view whole)
{
    std::size_t at = 0;
    for (const char c : part) {
        at = whole.find(c, at);
        if (at == std::string_view::npos)
            return false;
        ++at;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string plain = orv::StripColors(text);
    ORV_FUZZ_CHECK(IsSubsequence(plain, text));
    ORV_FUZZ_CHECK(plain.find_first_of("\x02\x03\x0F\x16\x1F") == std::string::npos);
    ORV_FUZZ_CHECK(orv::StripColors(plain) == plain);
    return 0;
}
