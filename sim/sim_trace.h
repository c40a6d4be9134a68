// Sample traces: what the simulated code attribute answers, read by read.
//
// One entry per line:
//   120,85,7          a sample, answered as "%5d,%5d,%5d\n"
//   raw "  120,85\n"  exactly these bytes (C escapes), e.g. malformed texts
//   raw ""            an empty answer (0 bytes)
//   fail EIO          the read fails with this errno (name or number)
// Blank lines and lines whose first non-blank character is '#' are skipped.
#pragma once

#include <string>
#include <vector>

namespace sim {

struct trace_entry {
    std::string text;  // the bytes answered
    int error = 0;     // non-zero: the read fails with this errno
    int line = 0;      // line number in the trace file, for the transcript
};

// Parses one line; returns false with a message in error. skip is set for
// blank and comment lines.
bool trace_parse_line(const std::string &line, trace_entry &entry, bool &skip, std::string &error);
bool trace_load(const std::string &path, std::vector<trace_entry> &entries, std::string &error);
std::string trace_format_sample(long v0, long v1, long v2);

} // namespace sim
