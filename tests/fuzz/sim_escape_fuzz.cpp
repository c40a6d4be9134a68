// The simulator's C escapes: whatever bytes sim::printable encodes,
// sim::unescape decodes back to exactly those bytes, and what unescape
// accepts it decodes the same way in place.
#include "fuzz_support.h"
#include "sim/sim_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string bytes(reinterpret_cast<const char *>(data), size);

    std::string encoded = sim::printable(bytes);
    for (unsigned char c : encoded)
        FUZZ_CHECK(c >= 0x20 && c < 0x7f);
    std::string decoded;
    FUZZ_CHECK(sim::unescape(encoded, decoded));
    FUZZ_CHECK(decoded == bytes);

    // The input read as escaped text.
    std::string text;
    if (sim::unescape(bytes, text)) {
        FUZZ_CHECK(text.size() <= bytes.size());
        std::string again;
        FUZZ_CHECK(sim::unescape(sim::printable(text), again) && again == text);
        std::string in_place = bytes;
        FUZZ_CHECK(sim::unescape(in_place, in_place) && in_place == text);
    }
    return 0;
}
