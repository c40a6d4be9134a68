// brenvod-trace: the daemon's mode code run in-process over sample traces,
// printing exactly the lines `brenvod -clog` prints in the simulated device
// (elapsed field 000000), thousands of times faster than real time.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>

#include "daemon/daemon.h"
#include "runner/trace_runner.h"

static void usage(FILE *out);
static bool parse_options(int argc, char **argv, runner::run_options &options, bool &header);

static const char usage_text[] =
    "usage: brenvod-trace [-pulse|-tilt] [--gains N:TEXT[,N:TEXT...]] [--header] [--quiet]\n"
    "                     TRACE...\n"
    "Runs the daemon's mode code over sample traces, one read of the code attribute\n"
    "per trace entry, and prints the daemon's -clog lines with the elapsed field 0.\n"
    "  -pulse, --pulse      pulse mode (default: gesture mode)\n"
    "  -tilt, --tilt        tilt mode\n"
    "  --gains LIST         tilt gain file from sample N on (N >= 1, increasing):\n"
    "                       TEXT is its content with C escapes (\\n, \\x2c for a comma),\n"
    "                       '-' means the file is missing (the default from sample 1)\n"
    "  --header             print the CSV column names first\n"
    "  --quiet              drop the daemon's messages (default: on standard error)\n"
    "  -h, --help           this text\n"
    "Several TRACE files run one after the other, each from a fresh mode state and\n"
    "after a line \"# TRACE <path>\". Exit status: 0, 1 (a trace could not be run),\n"
    "2 (bad command line).\n";

// Output is a stream of short lines; large blocks keep the writes few.
static char stdout_buffer[1 << 16];
static char stderr_buffer[1 << 14];

// Exits 2 when the command line is rejected; otherwise runs the traces in order and stops with 1
// at the first one that fails, leaving the rest unrun.
int main(int argc, char **argv)
{
    // setvbuf has to come before any output on these streams. With stderr fully buffered, its
    // messages appear when the buffer fills, on a flush or at exit.
    setvbuf(stdout, stdout_buffer, _IOFBF, sizeof stdout_buffer);
    setvbuf(stderr, stderr_buffer, _IOFBF, sizeof stderr_buffer);
    runner::run_options options;
    options.mode = daemon_mode_gesture;
    // --quiet replaces this with nullptr.
    options.messages = stderr;
    bool header = false;
    if (!parse_options(argc, argv, options, header))
        return 2;
    if (header)
        printf("%s\n", runner::csv_columns(options.mode));
    // The "# TRACE" separator is printed only when more than one trace is given, so a single trace
    // prints only the daemon's own lines.
    bool several = argc - optind > 1;
    for (int i = optind; i < argc; i++) {
        if (several)
            printf("# TRACE %s\n", argv[i]);
        std::string error;
        // A result of 0 means the trace could not be run, and error then holds the reason.
        if (runner::run_trace(argv[i], options, error) == 0) {
            // Flushing stdout first writes out the lines already produced before the message,
            // since stderr is buffered separately.
            fflush(stdout);
            fprintf(stderr, "brenvod-trace: %s\n", error.c_str());
            return 1;
        }
    }
    return 0;
}

static void usage(FILE *out)
{
    fputs(usage_text, out);
}

// Single-dash long options too, so the daemon's own -pulse and -tilt work.
static bool parse_options(int argc, char **argv, runner::run_options &options, bool &header)
{
    // Codes from 1000 up stay clear of the short option 'h' and of the '?' that getopt returns for
    // an unknown option.
    enum { opt_pulse = 1000, opt_tilt, opt_gains, opt_header, opt_quiet };
    static const option long_options[] = {
        {"pulse", no_argument, nullptr, opt_pulse},
        {"tilt", no_argument, nullptr, opt_tilt},
        {"gains", required_argument, nullptr, opt_gains},
        {"header", no_argument, nullptr, opt_header},
        {"quiet", no_argument, nullptr, opt_quiet},
        {"help", no_argument, nullptr, 'h'},
        {nullptr, 0, nullptr, 0},
    };
    int c;
    std::string error;
    while ((c = getopt_long_only(argc, argv, "h", long_options, nullptr)) != -1) {
        switch (c) {
        case opt_pulse: options.mode = daemon_mode_pulse; break;
        case opt_tilt: options.mode = daemon_mode_tilt; break;
        case opt_header: header = true; break;
        case opt_quiet: options.messages = nullptr; break;
        case opt_gains:
            // A bad gains list is reported here and ends the run with status 2 through main.
            if (!runner::parse_gains(optarg, options.gains, error)) {
                fprintf(stderr, "brenvod-trace: %s\n", error.c_str());
                return false;
            }
            break;
        // Help goes to stdout and exits 0 at once, unlike a bad option, which returns false.
        case 'h': usage(stdout); exit(0);
        default: usage(stderr); return false;
        }
    }
    // After the loop, optind is the first non-option argument; GNU getopt's default reordering
    // lets TRACE paths appear among the options.
    if (optind >= argc) {
        fprintf(stderr, "brenvod-trace: no TRACE given\n");
        usage(stderr);
        return false;
    }
    // This check runs after all options are read, so --gains may come before or after -tilt.
    if (!options.gains.empty() && options.mode != daemon_mode_tilt) {
        fprintf(stderr, "brenvod-trace: --gains is for tilt mode (-tilt)\n");
        return false;
    }
    return true;
}
