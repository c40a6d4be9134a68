// The simulator's trace reader: sim::trace_reader on any file, checked against
// sim::trace_parse_line line by line. A bad line's error names its file and
// line number; every entry keeps the number of its line and comes back in the
// file's order, each directive before the sample it precedes; a raw entry
// written back with sim::printable reads as the same bytes.
#include <vector>

#include "fuzz_support.h"
#include "sim/sim_text.h"
#include "sim/sim_trace.h"

static std::string trace_path;

static std::vector<std::string> split_lines(const std::string &text);
static void check_entry(const sim::trace_entry &entry);
static bool same_entry(const sim::trace_entry &a, const sim::trace_entry &b);

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    trace_path = fuzz_temp_dir() + "/input.trace";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz_write_file(trace_path, data, size);
    sim::trace_reader reader;
    std::string load_error;
    bool ok = reader.open_file(trace_path, load_error);

    std::vector<std::string> lines = split_lines(std::string(reinterpret_cast<const char *>(data), size));
    std::vector<sim::trace_entry> expected;
    size_t samples = 0;
    int trailing = 0;  // line of the first directive after the last sample
    for (size_t i = 0; i < lines.size(); i++) {
        sim::trace_entry entry;
        bool skip = false;
        std::string why;
        if (!sim::trace_parse_line(lines[i], entry, skip, why)) {
            FUZZ_CHECK(!ok);
            FUZZ_CHECK(!why.empty());
            FUZZ_CHECK(load_error == trace_path + ":" + std::to_string(i + 1) + ": " + why);
            return 0;
        }
        if (skip)
            continue;
        // Only a raw answer may carry a NUL byte, inside its quotes.
        if (entry.kind == sim::trace_kind::sample &&
            lines[i].find('\0') != std::string::npos)
            FUZZ_CHECK(lines[i].compare(lines[i].find_first_not_of(" \t\r"), 4, "raw ") == 0 ||
                       lines[i].compare(lines[i].find_first_not_of(" \t\r"), 4, "raw\t") == 0);
        check_entry(entry);
        entry.line = (int)(i + 1);
        expected.push_back(entry);
        if (entry.kind == sim::trace_kind::sample) {
            samples++;
            trailing = 0;
        } else if (trailing == 0) {
            trailing = (int)(i + 1);
        }
    }
    if (samples == 0) {
        FUZZ_CHECK(!ok && load_error == trace_path + ": no samples");
        return 0;
    }
    if (trailing != 0) {
        FUZZ_CHECK(!ok && load_error == trace_path + ":" + std::to_string(trailing) +
                              ": no sample follows this directive");
        return 0;
    }
    FUZZ_CHECK(ok && reader.samples() == samples);
    // Sample by sample, each preceded by its directives, in the file's order.
    size_t next = 0;
    for (size_t n = 1; n <= samples; n++) {
        sim::trace_sample got = reader.advance_to(n);
        FUZZ_CHECK(got.number == n);
        for (const sim::trace_entry &d : got.directives)
            FUZZ_CHECK(next < expected.size() && same_entry(d, expected[next++]));
        FUZZ_CHECK(next < expected.size() && same_entry(got.entry, expected[next++]));
    }
    FUZZ_CHECK(next == expected.size());
    return 0;
}

static bool same_entry(const sim::trace_entry &a, const sim::trace_entry &b)
{
    return a.kind == b.kind && a.line == b.line && a.text == b.text && a.name == b.name &&
           a.error == b.error;
}

// Lines as std::getline gives them: split at '\n', no empty last line.
static std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

static void check_entry(const sim::trace_entry &entry)
{
    if (entry.kind != sim::trace_kind::sample) {
        FUZZ_CHECK(!entry.name.empty() && entry.name.find('/') == std::string::npos &&
                   entry.name != "." && entry.name != ".." &&
                   entry.name.find('\0') == std::string::npos);
        FUZZ_CHECK(entry.kind == sim::trace_kind::file || entry.text.empty());
        return;
    }
    if (entry.error != 0) {
        FUZZ_CHECK(entry.error > 0 && entry.error < 4096 && entry.text.empty());
        return;
    }
    // Written back as a raw line, the answer reads as the same bytes.
    sim::trace_entry again;
    bool skip = true;
    std::string why;
    FUZZ_CHECK(sim::trace_parse_line("raw \"" + sim::printable(entry.text) + "\"", again, skip, why));
    FUZZ_CHECK(!skip && again.error == 0 && again.text == entry.text);
}
