// The simulator's command line: names that could leave their folder and
// values the property store cannot hold are refused with a message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/sim_options.h"

using namespace sim;

// status is empty when parsing succeeds and the run may go on. Otherwise it holds the exit status,
// and error holds the message.
struct parse_result {
    std::optional<int> status;
    std::string error;
    options o;
};

static parse_result parse(std::vector<std::string> args)
{
    // The program name goes first, as argv[0].
    args.insert(args.begin(), "brenvod-sim");
    // argv points into the strings of args, so args must stay alive through the parse. The array
    // ends with a null pointer like a real argv.
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    parse_result r;
    r.status = parse_options((int)args.size(), argv.data(), r.o, r.error);
    return r;
}

TEST(Options, DaemonAndItsArgumentsFollowTheOptions)
{
    // Everything after -- belongs to the daemon, even options the simulator knows, such as --fast.
    parse_result r = parse({"--fast", "--rate", "83.9", "-o", "x", "--", "/bin/d", "-pulse", "--fast"});
    ASSERT_FALSE(r.status) << r.error;
    EXPECT_TRUE(r.o.fast);
    EXPECT_DOUBLE_EQ(r.o.device.rate_hz, 83.9);
    EXPECT_EQ(r.o.out, "x");
    EXPECT_EQ(r.o.daemon, "/bin/d");
    EXPECT_EQ(r.o.args, (std::vector<std::string>{"-pulse", "--fast"}));
    // Without --, the first non-option starts the daemon command, and what follows it, here -clog,
    // are its arguments.
    r = parse({"/bin/d", "-clog"});
    EXPECT_EQ(r.o.args, (std::vector<std::string>{"-clog"}));
}

TEST(Options, PropertiesAndFilesAreKeptAsGiven)
{
    // --prop and --unset-prop share one ordered list, where an unset entry has no value. --file
    // values are unescaped, so \x0a becomes a newline.
    parse_result r = parse({"--prop", "a.b=1", "--unset-prop", "c.d", "--no-run-prop", "--file", "g=1\\x0a",
                            "--transcript", "driver"});
    ASSERT_FALSE(r.status) << r.error;
    ASSERT_EQ(r.o.props.size(), 2u);
    EXPECT_EQ(r.o.props[0].second, "1");
    EXPECT_EQ(r.o.props[1].second, std::nullopt);
    // --no-run-prop leaves run_prop empty.
    EXPECT_EQ(r.o.run_prop, std::nullopt);
    EXPECT_EQ(r.o.files[0].second, "1\n");
    EXPECT_EQ(r.o.transcript, transcript_level::driver);
}

TEST(Options, NamesThatLeaveTheirFolderAreRefused)
{
    for (const char *bad : {"../../x=1", "a/b=1", "..=1", ".=1", "=1"})
        EXPECT_EQ(parse({"--file", bad}).status, exit_usage) << bad;
    for (const char *bad : {"../../../f", "a/b", "..", ".hidden", ""})
        EXPECT_EQ(parse({"--unset-prop", bad}).status, exit_usage) << bad;
    for (const char *bad : {"../x=1", "a/b=1", "=1"})
        EXPECT_EQ(parse({"--prop", bad}).status, exit_usage) << bad;
    EXPECT_EQ(parse({"--scenario", "../../etc/x"}).status, exit_usage);
    EXPECT_EQ(parse({"--nodes", "../x=orv_ges"}).status, exit_usage);
}

TEST(Options, ValuesLongerThanThePropertyMaximumAreRefused)
{
    // 91 bytes is the largest value accepted. One more is refused with a message giving both
    // sizes.
    parse_result r = parse({"--run-prop", std::string(92, 'x')});
    EXPECT_EQ(r.status, exit_usage);
    EXPECT_EQ(r.error, "property value of 92 bytes is longer than the maximum of 91");
    EXPECT_FALSE(parse({"--run-prop", std::string(91, 'x')}).status);
    EXPECT_EQ(parse({"--prop", "a=" + std::string(200, 'y')}).status, exit_usage);
    // A newline inside a property value is refused as well.
    EXPECT_EQ(parse({"--prop", "a=1\n2"}).status, exit_usage);
}

TEST(Options, BadNumbersAndUnknownOptions)
{
    // Zero, negative, fractional or non-numeric values, the register setting 1=10000, unknown
    // names and an option lacking its value all end in exit_usage.
    for (auto args : std::vector<std::vector<std::string>>{
             {"--rate", "0"}, {"--rate", "x"}, {"--rate", "nan"}, {"--timeout", "-1"}, {"--instances", "0"},
             {"--instances", "1.5"}, {"--duration", "0"}, {"--reg", "1=10000"}, {"--layout", "sideways"},
             {"--transcript", "some"}, {"--bogus"}, {"--rate"}})
        EXPECT_EQ(parse(args).status, exit_usage) << args[0];
    EXPECT_EQ(parse({"--bogus"}).error, "unknown option or missing value: --bogus");
}
