// Sample traces: what the simulated code attribute answers, read by read.
//
// One entry per line:
//   120,85,7           a sample, answered as "%5d,%5d,%5d\n"
//   raw "  120,85\n"   exactly these bytes (C escapes), e.g. malformed texts
//   raw ""             an empty answer (0 bytes)
//   fail EIO           the read fails with this errno (name or number)
//   file NAME "TEXT"   before the next sample is answered, /data/misc/NAME
//                      is written with TEXT (C escapes), replacing it
//   rmfile NAME        before the next sample is answered, /data/misc/NAME
//                      is removed
// Blank lines and lines whose first non-blank character is '#' are skipped.
// Sample N (N >= 1) is the N-th sample entry; directives and skipped lines
// don't count.
#pragma once

#include <cstddef>
#include <istream>
#include <memory>
#include <string>
#include <vector>

namespace sim {

enum class trace_kind { sample, file, rmfile };

struct trace_entry {
    trace_kind kind = trace_kind::sample;
    std::string text;  // sample: the bytes answered; file: the new content
    std::string name;  // file, rmfile: a plain name under /data/misc
    int error = 0;     // sample only; non-zero: the read fails with this errno
    int line = 0;      // line number in the trace file
};

// A sample and the directives that take effect just before it is answered.
struct trace_sample {
    size_t number = 0;  // 1 for the first sample
    trace_entry entry;
    std::vector<trace_entry> directives;
};

// Parses one line; returns false with a message in error. skip is set for
// blank and comment lines.
bool trace_parse_line(const std::string &line, trace_entry &entry, bool &skip, std::string &error);
std::string trace_format_sample(long v0, long v1, long v2);
// The errno a fail line names ("EIO" or "5"), 0 for none we know.
int trace_errno(const std::string &name);
const char *trace_errno_name(int error);

// Reads a trace lazily, so a trace of any length costs the same memory. The
// whole trace is checked when it is opened, so a bad line is reported before
// anything runs.
class trace_reader {
public:
    bool open_file(const std::string &path, std::string &error);
    bool open_text(const std::string &text, std::string &error);
    size_t samples() const { return total_; }
    // Moves on to sample number (at least the one after the last returned);
    // the directives of every line passed on the way are collected in order.
    // A number beyond the last sample gives the last one again, without
    // directives.
    trace_sample advance_to(size_t number);

private:
    bool check(const std::string &where, std::string &error);
    bool next_entry(trace_entry &entry);

    std::unique_ptr<std::istream> in_;
    size_t total_ = 0;
    int line_ = 0;
    trace_sample current_;
};

} // namespace sim
