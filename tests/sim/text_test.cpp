// C escapes: every escape the trace format allows, every malformed one, and
// the printable form as their exact inverse.
#include <gtest/gtest.h>

#include <string>

#include "sim/sim_text.h"

using sim::printable;
using sim::unescape;

// out starts non-empty, so a decode that left it untouched would show. A refused input fails the
// test.
static std::string decoded(const std::string &in)
{
    std::string out = "untouched";
    EXPECT_TRUE(unescape(in, out)) << in;
    return out;
}

TEST(Escape, EachEscapeDecodesToItsByte)
{
    EXPECT_EQ(decoded("a\\nb"), "a\nb");
    EXPECT_EQ(decoded("\\t\\r"), "\t\r");
    EXPECT_EQ(decoded("\\\\"), "\\");
    EXPECT_EQ(decoded("\\\""), "\"");
    EXPECT_EQ(decoded("x\\0y"), std::string("x\0y", 3));
    // Hex digits may be upper or lower case, and \x00 yields a real NUL byte.
    EXPECT_EQ(decoded("\\x41\\x7a\\xFf\\x00"), std::string("Az\xff\0", 4));
    EXPECT_EQ(decoded(""), "");
    EXPECT_EQ(decoded("plain \"quoted\" text"), "plain \"quoted\" text");
}

TEST(Escape, HexTakesExactlyTwoDigits)
{
    // Only two digits are taken after \x, and the 4 that follows is plain text.
    EXPECT_EQ(decoded("\\x414"), "A4");
    std::string out;
    // Each refusal returns false. What out holds afterwards is not checked.
    EXPECT_FALSE(unescape("\\x4", out));
    EXPECT_FALSE(unescape("\\x", out));
    EXPECT_FALSE(unescape("\\xg1", out));
    EXPECT_FALSE(unescape("\\x1g", out));
}

TEST(Escape, MalformedEscapesAreRefused)
{
    std::string out;
    EXPECT_FALSE(unescape("ends in \\", out));
    EXPECT_FALSE(unescape("\\q", out));
    EXPECT_FALSE(unescape("\\1", out));  // only \0, no octal
    EXPECT_FALSE(unescape("\\N", out));
}

TEST(Escape, DecodingInPlaceWorks)
{
    std::string s = "a\\x42c";
    // The input and output may be the same string.
    ASSERT_TRUE(unescape(s, s));
    EXPECT_EQ(s, "aBc");
}

TEST(Printable, EscapesAllButPrintableAscii)
{
    // NUL, newline and backslash are escaped, while the double quote stays as it is.
    EXPECT_EQ(printable(std::string("1 31\0\n\\", 7)), "1 31\\x00\\n\\\\");
    // Tab is written as \x09 rather than \t, and the bytes from 0x7f up use two lowercase hex
    // digits.
    EXPECT_EQ(printable("\t\x7f\x80\xff"), "\\x09\\x7f\\x80\\xff");
    EXPECT_EQ(printable("\"q\""), "\"q\"");
}

TEST(Printable, UnescapeGivesEveryByteBack)
{
    std::string all;
    for (int c = 0; c < 256; c++)
        all += (char)c;
    // A round trip over all 256 byte values.
    EXPECT_EQ(decoded(printable(all)), all);
}

TEST(PlainName, RefusesAnythingThatLeavesItsFolder)
{
    EXPECT_TRUE(sim::plain_name("tilt_para"));
    // A leading dot is allowed unless the whole name is . or ..
    EXPECT_TRUE(sim::plain_name(".brenvod_pid"));
    EXPECT_TRUE(sim::plain_name("..x"));
    for (const char *bad : {"", ".", "..", "../x", "a/b", "/abs", "x/"})
        EXPECT_FALSE(sim::plain_name(bad)) << bad;
    // An embedded NUL makes the name refused.
    EXPECT_FALSE(sim::plain_name(std::string("a\0b", 3)));
}
