// The trace runner's own parts: the gains list, the file directives, and the
// run of a trace (run-on to the daemon's next run check, fresh state per
// trace, the gain file's changes from the right sample on).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "daemon/daemon.h"
#include "runner/trace_runner.h"
#include "support/test_files.h"

namespace {

using runner::directive;
using runner::directive_kind;
using runner::gain_change;

TEST(Gains, ListOfChangesWithEscapesAndMissingFile)
{
    std::vector<gain_change> changes;
    std::string error;
    ASSERT_TRUE(runner::parse_gains("1:1500,20:-,300:2\\x2c5\\n,301:", changes, error)) << error;
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].sample, 1u);
    EXPECT_TRUE(changes[0].present);
    EXPECT_EQ(changes[0].text, "1500");
    EXPECT_EQ(changes[1].sample, 20u);
    EXPECT_FALSE(changes[1].present);
    EXPECT_EQ(changes[2].text, "2,5\n");
    // An empty file is a file, and the daemon's parse of it fails.
    EXPECT_TRUE(changes[3].present);
    EXPECT_EQ(changes[3].text, "");
}

TEST(Gains, BadListsAreRefusedWithTheItem)
{
    for (const char *bad : {"", "1500", ":1500", "0:1500", "-1:1500", "x:1", "1:1500,",
                            "5:1,5:2", "5:1,4:2", "1:\\q", "99999999999999999999999:1"}) {
        std::vector<gain_change> changes;
        std::string error;
        EXPECT_FALSE(runner::parse_gains(bad, changes, error)) << bad;
        EXPECT_NE(error.find("--gains"), std::string::npos) << bad;
    }
}

TEST(Directive, FileAndRmfileLines)
{
    directive d;
    std::string error;
    ASSERT_EQ(runner::parse_directive("  file tilt_para \"15\\x300\\n\" ", d, error), 1) << error;
    EXPECT_EQ(d.kind, directive_kind::file);
    EXPECT_EQ(d.name, "tilt_para");
    EXPECT_EQ(d.text, "1500\n");
    ASSERT_EQ(runner::parse_directive("file tilt_para \"\"", d, error), 1);
    EXPECT_EQ(d.text, "");
    ASSERT_EQ(runner::parse_directive("rmfile\ttilt_para", d, error), 1);
    EXPECT_EQ(d.kind, directive_kind::rmfile);
    EXPECT_EQ(d.name, "tilt_para");
}

TEST(Directive, OtherLinesAreNotDirectives)
{
    directive d;
    std::string error;
    for (const char *line : {"120,85,7", "raw \"file x\"", "fail EIO", "# file tilt_para \"1\"",
                             "", "files x \"1\"", "rmfiles x"})
        EXPECT_EQ(runner::parse_directive(line, d, error), 0) << line;
}

TEST(Directive, MalformedDirectivesAreErrors)
{
    directive d;
    std::string error;
    for (const char *line : {"file", "file tilt_para", "file tilt_para 1500", "file tilt_para \"1",
                             "file ../tilt_para \"1\"", "file . \"1\"", "file .. \"1\"",
                             "file a/b \"1\"", "file x \"\\q\"", "rmfile", "rmfile a/b",
                             "rmfile a b", "rmfile .."}) {
        error.clear();
        EXPECT_EQ(runner::parse_directive(line, d, error), -1) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
}

// Runs traces through the runner with stdout and the messages captured.
class Run : public testing::Test {
protected:
    std::string trace(const std::string &name, const std::string &text)
    {
        std::string path = dir_.file(name);
        write_file(path, text);
        return path;
    }
    std::vector<std::string> run(const std::string &path, runner::run_options options,
                                 uint64_t *reads = nullptr)
    {
        FILE *messages = tmpfile();
        options.messages = messages;
        std::string error;
        testing::internal::CaptureStdout();
        uint64_t n = runner::run_trace(path, options, error);
        fflush(stdout);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_GT(n, 0u) << error;
        if (reads != nullptr)
            *reads = n;
        rewind(messages);
        messages_.clear();
        char line[256];
        while (fgets(line, sizeof line, messages) != nullptr)
            messages_.push_back(line);
        fclose(messages);
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    }
    static runner::run_options tilt(const std::string &gains = "")
    {
        runner::run_options options;
        options.mode = daemon_mode_tilt;
        std::string error;
        if (!gains.empty()) {
            EXPECT_TRUE(runner::parse_gains(gains, options.gains, error)) << error;
        }
        return options;
    }
    static std::string samples(int count, int v0, int v1)
    {
        std::string text;
        for (int i = 0; i < count; i++)
            text += std::to_string(v0 + i) + "," + std::to_string(v1 + 2 * i) + ",7\n";
        return text;
    }

    temp_dir dir_;
    std::vector<std::string> messages_;
};

TEST_F(Run, ReadsOnToTheDaemonsNextRunCheck)
{
    // The last entry clears the run property; the check on every tenth cycle
    // sees it, so a run of N entries makes every read up to that check.
    for (auto [count, reads] : {std::pair{1, 9}, {3, 9}, {9, 9}, {10, 19}, {11, 19}, {20, 29}}) {
        uint64_t n = 0;
        auto lines = run(trace("n.trace", samples(count, 100, 50)), runner::run_options{}, &n);
        EXPECT_EQ(n, (uint64_t)reads) << count;
        EXPECT_EQ(lines.size(), (size_t)reads) << count;
        // The run-on repeats the last entry.
        EXPECT_EQ(lines.back().substr(0, 20), lines[count - 1].substr(0, 20)) << count;
    }
}

TEST_F(Run, EveryTraceStartsFromAFreshDaemon)
{
    // Tilt fixes its baselines on the first sample, and the counter decides
    // the run-on: either left over from an earlier trace shows here. Runs
    // end on a check cycle, so only a counter near its restart (as after a
    // long trace) would move the next run's checks.
    std::string second = trace("second.trace", samples(3, 500, 900));
    auto alone = run(second, tilt());
    run(trace("first.trace", samples(14, 100, 50)), tilt());
    loop_count = daemon_loop_count_max - 1;
    EXPECT_EQ(run(second, tilt()), alone);
    ASSERT_EQ(alone.size(), 9u);
    EXPECT_EQ(alone[0], "000000,    10,    10,   0.000");
}

TEST_F(Run, GainFileChangesFromTheirSampleOn)
{
    std::string path = trace("t.trace", samples(15, 100, 50));
    auto base = run(path, tilt());
    EXPECT_EQ(messages_.size(), base.size()); // the missing file, on every sample
    EXPECT_EQ(messages_[0], "open raw data fd(/data/misc/tilt_para) failed, err=-1\n");

    auto changed = run(path, tilt("4:2000"));
    ASSERT_EQ(changed.size(), base.size());
    EXPECT_TRUE(std::equal(base.begin(), base.begin() + 3, changed.begin()));
    EXPECT_NE(changed[3], base[3]);
    EXPECT_EQ(messages_.size(), 3u);

    // The same change from a directive before the fourth sample entry.
    std::string text = samples(15, 100, 50);
    size_t third = 0;
    for (int i = 0; i < 3; i++)
        third = text.find('\n', third) + 1;
    text.insert(third, "# comment\nfile tilt_para \"2000\\n\"\n\n");
    EXPECT_EQ(run(trace("d.trace", text), tilt()), changed);

    // A bad text, or the file removed, keeps the last good gain.
    EXPECT_EQ(run(path, tilt("4:2000,8:abc,9:-")), changed);
    EXPECT_EQ(messages_[3], "driver_get_tilt_data: sscanf failed, err=0\n");
    EXPECT_EQ(messages_[4], "open raw data fd(/data/misc/tilt_para) failed, err=-1\n");
    // --gains wins over a directive before the same sample.
    EXPECT_EQ(run(trace("d.trace", text), tilt("4:1000")), base);
}

TEST_F(Run, DirectivesAfterTheLastEntryChangeNothing)
{
    std::string text = samples(5, 100, 50);
    EXPECT_EQ(run(trace("a.trace", text + "file tilt_para \"3000\"\n"), tilt()),
              run(trace("b.trace", text), tilt()));
}

TEST_F(Run, UnreadableTracesAreReportedWithTheirLine)
{
    std::string error;
    runner::run_options options;
    EXPECT_EQ(runner::run_trace(dir_.file("missing.trace"), options, error), 0u);
    EXPECT_NE(error.find("missing.trace: "), std::string::npos);
    EXPECT_EQ(runner::run_trace(trace("empty.trace", "# nothing\n\nrmfile tilt_para\n"), options, error), 0u);
    EXPECT_NE(error.find("no samples"), std::string::npos);
    testing::internal::CaptureStdout();
    EXPECT_EQ(runner::run_trace(trace("bad.trace", "1,2,3\n# c\n1,2\n"), options, error), 0u);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(error.find("bad.trace:3: "), std::string::npos) << error;
    EXPECT_EQ(runner::run_trace(trace("bad.trace", "1,2,3\nfile tilt_para 15\n"), options, error), 0u);
    EXPECT_NE(error.find("bad.trace:2: "), std::string::npos) << error;
}

} // namespace
