/*
 * Tests the single-instance guard: daemon_write_pid writes a ten-byte pid record over the file in
 * place, and daemon_parse_pid reads pid text within int32. daemon_chk_dup reads the file, refuses
 * links, folders and unsafe pids, and signals an older instance. Each fixture points the global
 * daemon_pid_path at a temp file and restores the default afterwards, and messages are checked
 * through captured stdout.
 */
#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "daemon/daemon.h"
#include "support/test_files.h"

namespace {

class instance_test : public ::testing::Test {
protected:
    void SetUp() override { daemon_pid_path = pid_path.c_str(); }
    void TearDown() override { daemon_pid_path = "/data/misc/.brenvod_pid"; }

    std::string chk_dup_output()
    {
        testing::internal::CaptureStdout();
        daemon_chk_dup();
        return testing::internal::GetCapturedStdout();
    }

    temp_dir dir;
    // Declared after dir so that dir is built first; SetUp hands this string's c_str() to
    // daemon_pid_path, so it must outlive every call.
    std::string pid_path = dir.file(".brenvod_pid");
};

TEST_F(instance_test, pid_record_is_ten_bytes_pid_newline_nul)
{
    ASSERT_EQ(daemon_write_pid(4321), 0);
    std::string bytes = read_file(pid_path);
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(bytes.substr(0, 6), std::string("4321\n\0", 6));

    struct stat info;
    ASSERT_EQ(stat(pid_path.c_str(), &info), 0);
    // The lambda reads the umask by setting and restoring it; the file must carry 0777 less that
    // mask, e.g. 0755 under umask 022.
    EXPECT_EQ(info.st_mode & 0777, 0777u & ~[] { mode_t m = umask(0); umask(m); return m; }());
}

TEST_F(instance_test, pid_file_is_overwritten_in_place_not_truncated)
{
    // In a 16-byte file the new record covers bytes 0 to 9, and bytes 10 to 15, "12345\n", survive
    // because the file is not truncated.
    write_file(pid_path, "123456789012345\n");
    ASSERT_EQ(daemon_write_pid(7), 0);
    std::string bytes = read_file(pid_path);
    ASSERT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes.substr(0, 3), std::string("7\n\0", 3));
    EXPECT_EQ(bytes.substr(10), "12345\n");
}

TEST_F(instance_test, unwritable_pid_file_is_reported)
{
    pid_path = dir.file("no/such/dir");
    // Reassigning pid_path can free the buffer SetUp gave to daemon_pid_path, so the pointer is
    // set again.
    daemon_pid_path = pid_path.c_str();
    testing::internal::CaptureStdout();
    EXPECT_EQ(daemon_write_pid(7), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "open " + pid_path + " failed, err=-1\n");
}

TEST_F(instance_test, missing_and_empty_pid_files_are_reported_and_ignored)
{
    // A missing file fails at open; empty text gives -1 as sscanf does at end of input; "abc"
    // matches nothing and gives 0.
    EXPECT_EQ(chk_dup_output(), "open " + pid_path + " failed, err=-1\n");
    write_file(pid_path, "");
    EXPECT_EQ(chk_dup_output(), "daemon_chk_dup: sscanf failed, err=-1\n");
    write_file(pid_path, "abc\n");
    EXPECT_EQ(chk_dup_output(), "daemon_chk_dup: sscanf failed, err=0\n");
}

// The pid text parses as "%d" would, but a number outside int32 is no number
// rather than a wrapped one that could name some other process.
TEST(pid_parse, int32_range_only)
{
    // count follows sscanf's result: 1 parsed, 0 no match, -1 for nothing or only blanks. pid
    // keeps its seed 7 whenever count is not 1, and leading zeros do not count against the range.
    struct {
        const char *text;
        int32_t count;
        int32_t pid;
    } cases[] = {
        {"4321\n", 1, 4321},
        {"  +12x", 1, 12},
        {"2147483647\n", 1, INT32_MAX},
        {"-2147483648\n", 1, INT32_MIN},
        {"2147483648\n", 0, 7},
        {"-2147483649", 0, 7},
        {"4294967298\n", 0, 7},
        {"99999999999\n", 0, 7},
        {"00000000000000000042", 1, 42},
        {"", -1, 7},
        {" \n", -1, 7},
        {"abc", 0, 7},
        {"-", 0, 7},
    };
    for (const auto &c : cases) {
        int32_t pid = 7;
        EXPECT_EQ(daemon_parse_pid(c.text, &pid), c.count) << c.text;
        EXPECT_EQ(pid, c.pid) << c.text;
    }
}

TEST_F(instance_test, pid_outside_int32_is_not_a_number_and_not_signalled)
{
    // 4294967298 is 2^32 + 2, past int32, so it is reported like text that is not a number.
    write_file(pid_path, "4294967298\n");
    EXPECT_EQ(chk_dup_output(), "daemon_chk_dup: sscanf failed, err=0\n");
}

TEST_F(instance_test, linked_or_folder_pid_file_is_neither_read_nor_written)
{
    std::string target = dir.file("target");
    write_file(target, "1234\n");
    // With a symlink at the pid path, neither the read nor the write follows it, so the target
    // keeps "1234\n".
    ASSERT_EQ(symlink(target.c_str(), pid_path.c_str()), 0);
    EXPECT_EQ(chk_dup_output(), "open " + pid_path + " failed, err=-1\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(daemon_write_pid(4321), -1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(target), "1234\n");

    ASSERT_EQ(unlink(pid_path.c_str()), 0);
    ASSERT_EQ(mkdir(pid_path.c_str(), 0700), 0);
    EXPECT_EQ(chk_dup_output(), "open " + pid_path + " failed, err=-1\n");
    rmdir(pid_path.c_str());
}

TEST_F(instance_test, stale_pid_is_announced_and_left_after_the_first_signal)
{
    pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Reaping the child first makes its pid stale; the check announces the kill once and stops
    // there.
    waitpid(child, nullptr, 0);
    write_file(pid_path, std::to_string(child) + "\n");
    EXPECT_EQ(chk_dup_output(), "daemon_chk_dup: kill process " + std::to_string(child) + "\n");
}

TEST_F(instance_test, own_pid_init_and_group_pids_are_never_signalled)
{
    // To kill(), 0 and negative values address process groups or every process, and 1 is init, so
    // each is refused before any signal.
    for (int pid : {(int)getpid(), 1, 0, -1, -1234}) {
        write_file(pid_path, std::to_string(pid) + "\n");
        EXPECT_EQ(chk_dup_output(), "daemon_chk_dup: pid " + std::to_string(pid) +
                                        " is not another instance, not signalled\n");
    }
}

// A child that runs some other program, as a reused pid would.
TEST_F(instance_test, unrelated_process_with_a_reused_pid_is_left_alone)
{
    pid_t child = fork();
    if (child == 0) {
        execlp("sleep", "sleep", "5", (char *)nullptr);
        _exit(127);
    }
    // Gives the child time to exec sleep, so its pid no longer runs this program.
    usleep(100000);
    write_file(pid_path, std::to_string(child) + "\n");
    EXPECT_EQ(chk_dup_output(),
              "daemon_chk_dup: pid " + std::to_string(child) + " is not brenvod, not signalled\n");
    EXPECT_EQ(kill(child, 0), 0) << "the unrelated process must still run";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// Children of this test run the same program, so they pass for an older
// instance. Ignoring SIGCHLD lets the system reap them, as init would.
class older_instance_test : public instance_test {
protected:
    void SetUp() override
    {
        instance_test::SetUp();
        // Without this the signalled children would stay zombies, and kill(child, 0) would still
        // succeed.
        old_handler = signal(SIGCHLD, SIG_IGN);
    }
    void TearDown() override
    {
        signal(SIGCHLD, old_handler);
        instance_test::TearDown();
    }
    // The child is a fork of the test binary, so it passes for an older instance; it waits in
    // pause() until a signal ends it.
    pid_t start_instance(bool ignore_hangup)
    {
        pid_t child = fork();
        if (child == 0) {
            if (ignore_hangup)
                signal(SIGHUP, SIG_IGN);
            for (;;)
                pause();
        }
        usleep(50000);
        write_file(pid_path, std::to_string(child) + "\n");
        return child;
    }
    sighandler_t old_handler;
};

TEST_F(older_instance_test, older_instance_ends_at_the_hangup)
{
    pid_t child = start_instance(false);
    EXPECT_EQ(chk_dup_output(), "daemon_chk_dup: kill process " + std::to_string(child) + "\n");
    EXPECT_NE(kill(child, 0), 0);
}

TEST_F(older_instance_test, instance_ignoring_hangups_is_killed_after_101_tries)
{
    pid_t child = start_instance(true);
    std::string id = std::to_string(child);
    // The child ignores SIGHUP, so the check goes on to SIGKILL and reports a forced kill.
    EXPECT_EQ(chk_dup_output(),
              "daemon_chk_dup: kill process " + id + "\ndaemon_chk_dup: force kill " + id + "\n");
    usleep(50000);
    EXPECT_NE(kill(child, 0), 0);
}

} // namespace
