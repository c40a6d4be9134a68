// The trace reader: every line form, every error, and the lazy reader's
// numbering, directives and end.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "sim/sim_trace.h"

using sim::trace_entry;
using sim::trace_kind;
using sim::trace_reader;

// skip starts true, so the parser must clear it for a real entry. A refusal or a skipped line
// fails the test.
static trace_entry parsed(const std::string &line)
{
    trace_entry e;
    bool skip = true;
    std::string error;
    EXPECT_TRUE(sim::trace_parse_line(line, e, skip, error)) << line << ": " << error;
    EXPECT_FALSE(skip) << line;
    return e;
}

// skip starts false here, and the message is returned for the caller to search.
static std::string refused(const std::string &line)
{
    trace_entry e;
    bool skip = false;
    std::string error;
    EXPECT_FALSE(sim::trace_parse_line(line, e, skip, error)) << line;
    return error;
}

TEST(TraceLine, SamplesAreAnsweredInTheDriversFormat)
{
    // Samples are re-rendered as three right-aligned five-column fields and a newline.
    EXPECT_EQ(parsed("120,85,7").text, "  120,   85,    7\n");
    // Spaces around the fields and a trailing carriage return are tolerated.
    EXPECT_EQ(parsed("  -5 , 0,99999 \r").text, "   -5,    0,99999\n");
    EXPECT_EQ(parsed("-99999,65535,0").text, "-99999,65535,    0\n");
    EXPECT_EQ(parsed("1,2,3").kind, trace_kind::sample);
    EXPECT_EQ(parsed("1,2,3").error, 0);
}

TEST(TraceLine, BadSamplesAreRefused)
{
    // Wrong field counts, empty fields, other separators, values outside -99999..99999, trailing
    // junk and a number too large for any integer all get the same message.
    for (const char *bad : {"1,2", "1,2,3,4", "1,,3", "a,b,c", "1;2;3", "100000,0,0", "0,-100000,0", "1,2,3x",
                            "99999999999999999999,0,0"})
        EXPECT_NE(refused(bad).find("three comma-separated integers"), std::string::npos) << bad;
}

TEST(TraceLine, NulBytesOnlyInsideQuotes)
{
    // Read as C strings these would pass for "1,2,3", "fail 5" and "rmfile x".
    for (const std::string &bad : {std::string("1,2,3\0junk", 10), std::string("fail 5\0x", 8),
                                  std::string("rmfile x\0y", 10)})
        EXPECT_NE(refused(bad).find("NUL byte"), std::string::npos);
    // Inside quotes a NUL byte is kept in the text.
    EXPECT_EQ(parsed(std::string("raw \"a\0b\"", 9)).text, std::string("a\0b", 3));
}

TEST(TraceLine, BlankAndCommentLinesAreSkipped)
{
    // Blank lines of spaces, tabs or a carriage return are skipped, and so are lines whose first
    // non-blank is #. The call still returns true for them.
    for (const char *line : {"", "   ", "\t\r", "# comment", "   # indented 1,2,3"}) {
        trace_entry e;
        bool skip = false;
        std::string error;
        EXPECT_TRUE(sim::trace_parse_line(line, e, skip, error));
        EXPECT_TRUE(skip) << line;
    }
}

TEST(TraceLine, RawAnswersExactBytes)
{
    // raw takes a double-quoted string with escapes and answers its bytes as they are, with no
    // formatting.
    EXPECT_EQ(parsed("raw \"  120,   85\\n\"").text, "  120,   85\n");
    EXPECT_EQ(parsed("raw \"\"").text, "");
    EXPECT_EQ(parsed("raw\t\"a\\0b\\x7f\"").text, std::string("a\0b\x7f", 4));
    // Unescaped quotes inside the string are kept, as here.
    EXPECT_EQ(parsed("raw \"say \"hi\"\"").text, "say \"hi\"");
    for (const char *bad : {"raw", "raw x", "raw \"open", "raw \"bad \\q\"", "raw \"\\x4\""})
        EXPECT_NE(refused(bad).find("raw needs"), std::string::npos) << bad;
    // A word that only starts with raw is read as a sample line instead.
    EXPECT_NE(refused("rawx \"a\"").find("three comma"), std::string::npos);
}

TEST(TraceLine, FailTakesErrnoNamesAndNumbers)
{
    // fail accepts an errno name or a number from 1 to 4095. Zero, negatives, 4096, trailing
    // letters and lowercase names are refused.
    EXPECT_EQ(parsed("fail EIO").error, EIO);
    EXPECT_EQ(parsed("fail EAGAIN").error, EAGAIN);
    EXPECT_EQ(parsed("fail ETIMEDOUT").error, ETIMEDOUT);
    EXPECT_EQ(parsed("fail ENODEV").error, ENODEV);
    EXPECT_EQ(parsed("fail 5").error, 5);
    EXPECT_EQ(parsed("fail 4095").error, 4095);
    for (const char *bad : {"fail", "fail EWHAT", "fail 0", "fail -5", "fail 4096", "fail 5x", "fail eio"})
        EXPECT_NE(refused(bad).find("fail needs"), std::string::npos) << bad;
}

TEST(TraceLine, ErrnoNamesRoundTrip)
{
    // trace_errno and trace_errno_name invert each other for each listed name, and a number with
    // no name gives nullptr.
    for (const char *name : {"EIO", "EAGAIN", "EINVAL", "EBUSY", "EACCES", "ENODEV", "ETIMEDOUT"})
        EXPECT_STREQ(sim::trace_errno_name(sim::trace_errno(name)), name);
    EXPECT_EQ(sim::trace_errno_name(4000), nullptr);
}

TEST(TraceLine, FileAndRmfileDirectives)
{
    // file takes a plain name and a quoted text whose escapes are decoded.
    trace_entry f = parsed("file tilt_para \"1500\\n\"");
    EXPECT_EQ(f.kind, trace_kind::file);
    EXPECT_EQ(f.name, "tilt_para");
    EXPECT_EQ(f.text, "1500\n");
    EXPECT_EQ(parsed("file x \"\"").text, "");
    trace_entry r = parsed("rmfile tilt_para");
    EXPECT_EQ(r.kind, trace_kind::rmfile);
    EXPECT_EQ(r.name, "tilt_para");
    for (const char *bad : {"file ../x \"1\"", "file a/b \"1\"", "file . \"1\"", "file .. \"1\""})
        EXPECT_NE(refused(bad).find("plain file name"), std::string::npos) << bad;
    // The text must be a well-formed double-quoted string.
    for (const char *bad : {"file tilt_para", "file tilt_para 1500", "file tilt_para \"\\q\""})
        EXPECT_NE(refused(bad).find("double-quoted"), std::string::npos) << bad;
    // rmfile's name is checked the same way.
    for (const char *bad : {"rmfile ..", "rmfile /etc/passwd", "rmfile a b/c"})
        EXPECT_NE(refused(bad).find("plain file name"), std::string::npos) << bad;
}

static std::string open_error(const std::string &text)
{
    trace_reader r;
    std::string error;
    EXPECT_FALSE(r.open_text(text, error));
    return error;
}

TEST(TraceReader, OpenReportsTheFirstBadLineAndEmptyTraces)
{
    // The message carries the 1-based line number of the bad line, and the count includes comments
    // and blank lines.
    EXPECT_EQ(open_error("# ok\n1,2,3\n1,2\n4,5,6\n"),
              "trace:3: expected three comma-separated integers (-99999..99999)");
    // A trace with no sample at all is refused.
    EXPECT_EQ(open_error("# nothing\n\n"), "trace: no samples");
    // A directive must be followed by a sample, because directives are delivered with the next
    // one.
    EXPECT_EQ(open_error("1,2,3\nrmfile x\n"), "trace:2: no sample follows this directive");
    trace_reader r;
    std::string error;
    EXPECT_FALSE(r.open_file("/nonexistent/trace", error));
    // The message names the file's path.
    EXPECT_NE(error.find("/nonexistent/trace: "), std::string::npos);
}

TEST(TraceReader, NumbersSamplesFromOneAndRepeatsTheLast)
{
    trace_reader r;
    std::string error;
    // Three samples: a plain one, a raw one and a fail one. Comments and blank lines do not count.
    ASSERT_TRUE(r.open_text("# head\n1,1,1\n\nraw \"x\"\nfail EIO\n", error)) << error;
    EXPECT_EQ(r.samples(), 3u);
    sim::trace_sample s = r.advance_to(1);
    EXPECT_EQ(s.number, 1u);
    // entry.line is the line within the text, here 2 for the first sample after the comment.
    EXPECT_EQ(s.entry.line, 2);
    EXPECT_EQ(r.advance_to(2).entry.text, "x");
    s = r.advance_to(3);
    EXPECT_EQ(s.entry.error, EIO);
    EXPECT_EQ(s.entry.line, 5);
    // Asking past the end gives the last sample again, with its own number, 3.
    s = r.advance_to(4);
    EXPECT_EQ(s.number, 3u);
    EXPECT_EQ(s.entry.error, EIO);
}

TEST(TraceReader, DirectivesComeWithTheirSampleEvenWhenSkipped)
{
    trace_reader r;
    std::string error;
    ASSERT_TRUE(r.open_text("file g \"1\"\n1,0,0\n2,0,0\nfile g \"2\"\n3,0,0\nrmfile g\n4,0,0\n5,0,0\n", error));
    sim::trace_sample s = r.advance_to(1);
    ASSERT_EQ(s.directives.size(), 1u);
    EXPECT_EQ(s.directives[0].text, "1");
    EXPECT_TRUE(r.advance_to(2).directives.empty());
    // Jumping from 2 to 4 passes both directives, in order.
    s = r.advance_to(4);
    EXPECT_EQ(s.number, 4u);
    ASSERT_EQ(s.directives.size(), 2u);
    EXPECT_EQ(s.directives[0].kind, trace_kind::file);
    EXPECT_EQ(s.directives[0].line, 4);
    EXPECT_EQ(s.directives[1].kind, trace_kind::rmfile);
    // Asking again for the same sample does not repeat its directives.
    EXPECT_TRUE(r.advance_to(4).directives.empty());
    EXPECT_EQ(r.advance_to(4).number, 4u);
}
