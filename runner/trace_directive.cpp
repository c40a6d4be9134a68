// The file and rmfile trace lines, read by the simulator's own trace line
// parser so both take exactly the same syntax.
#include "runner/trace_runner.h"

#include "sim/sim_trace.h"

namespace runner {

int parse_directive(const std::string &line, directive &result, std::string &error)
{
    // Most lines are samples: only a line starting with f or r can be one.
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || (line[first] != 'f' && line[first] != 'r'))
        return 0;
    sim::trace_entry entry;
    bool skip = false;
    if (!sim::trace_parse_line(line, entry, skip, error))
        return -1;
    if (skip || entry.kind == sim::trace_kind::sample)
        return 0;
    directive_kind kind =
        entry.kind == sim::trace_kind::file ? directive_kind::file : directive_kind::rmfile;
    result = directive{kind, entry.name, entry.text};
    return 1;
}

} // namespace runner
