/*
 * Parses sample traces and reads them lazily for the simulated device. trace_parse_line turns one
 * line into a sample, raw or failing answer, or a file or rmfile directive. trace_reader opens a
 * file or text, then check parses every line once to count samples and reject bad traces, and
 * rewinds. advance_to then reads forward through next_entry, gathering the directives met on the
 * way to the requested sample. A fail line is a sample entry with error set, so it counts towards
 * sample numbers.
 */
#include "sim/sim_trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/sim_text.h"

namespace sim {

static std::string trim(const std::string &s);
static bool word_then(const std::string &line, const char *word, std::string &rest);
static bool parse_quoted(const std::string &text, std::string &out);
static bool parse_sample(const std::string &text, std::string &out);
static bool parse_file(const std::string &rest, trace_entry &entry, std::string &error);

struct errno_name {
    const char *name;
    int value;
};

// The errors a driver's read plausibly fails with.
static const errno_name errno_names[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EINTR", EINTR},       {"EIO", EIO},
    {"ENXIO", ENXIO},   {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM},     {"EACCES", EACCES},
    {"EFAULT", EFAULT}, {"EBUSY", EBUSY},   {"ENODEV", ENODEV},     {"EINVAL", EINVAL},
    {"ENOSPC", ENOSPC}, {"EPIPE", EPIPE},   {"ETIMEDOUT", ETIMEDOUT}, {"EOVERFLOW", EOVERFLOW},
};

std::string trace_format_sample(long v0, long v1, long v2)
{
    char buf[64];
    // Each value takes at least five columns, e.g. 120, 85, 7 gives "  120,   85,    7\n".
    snprintf(buf, sizeof buf, "%5ld,%5ld,%5ld\n", v0, v1, v2);
    return buf;
}

int trace_errno(const std::string &name)
{
    for (auto &n : errno_names)
        if (name == n.name)
            return n.value;
    // Besides names, only plain decimal of one to four digits is taken; 0 and values from 4096 up
    // give 0, which callers read as no errno, and signs or other characters are refused before
    // strtol.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos || name.size() > 4)
        return 0;
    long value = strtol(name.c_str(), nullptr, 10);
    return value > 0 && value < 4096 ? (int)value : 0;
}

const char *trace_errno_name(int error)
{
    for (auto &n : errno_names)
        if (error == n.value)
            return n.name;
    return nullptr;
}

static std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// line is word alone or word, white space and the rest (trimmed).
static bool word_then(const std::string &line, const char *word, std::string &rest)
{
    size_t n = strlen(word);
    // The word must end the line or be followed by a blank, so "rawx" does not match raw; that
    // blank is skipped and trim drops any more.
    if (line.compare(0, n, word) != 0 || (line.size() > n && line[n] != ' ' && line[n] != '\t'))
        return false;
    rest = line.size() > n ? trim(line.substr(n + 1)) : "";
    return true;
}

static bool parse_quoted(const std::string &text, std::string &out)
{
    // The quotes must be the first and last characters, so text after the closing quote fails; two
    // quotes alone give an empty out.
    return text.size() >= 2 && text.front() == '"' && text.back() == '"' &&
           unescape(text.substr(1, text.size() - 2), out);
}

static bool parse_sample(const std::string &text, std::string &out)
{
    long v[3];
    const char *p = text.c_str();
    for (int i = 0; i < 3; i++) {
        char *end = nullptr;
        errno = 0;
        v[i] = strtol(p, &end, 10);
        if (end == p || errno != 0 || v[i] < -99999 || v[i] > 99999)
            return false;
        p = end;
        while (*p == ' ' || *p == '\t')
            p++;
        if (i < 2) {
            // Blanks around commas are allowed; a missing comma, a fourth value or other text
            // after the third number fails at the checks on p.
            if (*p != ',')
                return false;
            p++;
        }
    }
    if (*p != '\0')
        return false;
    out = trace_format_sample(v[0], v[1], v[2]);
    return true;
}

static bool parse_file(const std::string &rest, trace_entry &entry, std::string &error)
{
    // The name ends at the first blank; with none, gap is npos, the whole rest becomes the name,
    // and the second check rejects it for lacking a text.
    size_t gap = rest.find_first_of(" \t");
    entry.name = rest.substr(0, gap);
    if (!plain_name(entry.name)) {
        error = "file needs a plain file name (no '/', not . or ..)";
        return false;
    }
    if (gap == std::string::npos || !parse_quoted(trim(rest.substr(gap)), entry.text)) {
        error = "file needs a name and one double-quoted string with C escapes";
        return false;
    }
    return true;
}

bool trace_parse_line(const std::string &raw_line, trace_entry &entry, bool &skip, std::string &error)
{
    std::string line = trim(raw_line);
    skip = line.empty() || line[0] == '#';
    if (skip)
        return true;
    // Reset so no field from an earlier line, such as error from a fail line, stays in a reused
    // entry.
    entry = trace_entry{};
    std::string rest;
    // A NUL byte belongs only inside a quoted text: elsewhere the C-string
    // parsing below would stop at it and take the line for less than it is.
    if (line.find('\0') != std::string::npos && !word_then(line, "raw", rest) &&
        !word_then(line, "file", rest)) {
        error = "a NUL byte outside a quoted text";
        return false;
    }
    if (word_then(line, "raw", rest)) {
        if (!parse_quoted(rest, entry.text)) {
            error = "raw needs one double-quoted string with C escapes";
            return false;
        }
        return true;
    }
    if (word_then(line, "fail", rest)) {
        entry.error = trace_errno(rest);
        if (entry.error == 0) {
            error = "fail needs an errno name (EIO, EAGAIN, ...) or number";
            return false;
        }
        return true;
    }
    if (word_then(line, "file", rest)) {
        entry.kind = trace_kind::file;
        return parse_file(rest, entry, error);
    }
    if (word_then(line, "rmfile", rest)) {
        entry.kind = trace_kind::rmfile;
        entry.name = rest;
        if (!plain_name(rest)) {
            error = "rmfile needs a plain file name (no '/', not . or ..)";
            return false;
        }
        return true;
    }
    if (!parse_sample(line, entry.text)) {
        error = "expected three comma-separated integers (-99999..99999)";
        return false;
    }
    return true;
}

bool trace_reader::open_file(const std::string &path, std::string &error)
{
    auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
    if (!*file) {
        error = path + ": " + strerror(errno);
        return false;
    }
    in_ = std::move(file);
    return check(path, error);
}

bool trace_reader::open_text(const std::string &text, std::string &error)
{
    in_ = std::make_unique<std::istringstream>(text);
    return check("trace", error);
}

// One pass over the whole trace: every line must parse, there must be a
// sample, and no directive may follow the last sample (it could never take
// effect). Then back to the start for the real reading.
bool trace_reader::check(const std::string &where, std::string &error)
{
    std::string line, why;
    int number = 0, trailing = 0;
    total_ = 0;
    while (std::getline(*in_, line)) {
        number++;
        trace_entry entry;
        bool skip = false;
        if (!trace_parse_line(line, entry, skip, why)) {
            error = where + ":" + std::to_string(number) + ": " + why;
            return false;
        }
        if (skip)
            continue;
        if (entry.kind == trace_kind::sample) {
            total_++;
            trailing = 0;
        } else if (trailing == 0) {
            trailing = number;
        }
    }
    if (total_ == 0) {
        error = where + ": no samples";
        return false;
    }
    if (trailing != 0) {
        error = where + ":" + std::to_string(trailing) + ": no sample follows this directive";
        return false;
    }
    // getline stopped at end of input with eof and fail set; clear must come before seekg or the
    // seek does nothing and the real reading finds no lines.
    in_->clear();
    in_->seekg(0);
    line_ = 0;
    current_ = trace_sample{};
    return true;
}

bool trace_reader::next_entry(trace_entry &entry)
{
    std::string line, why;
    while (std::getline(*in_, line)) {
        // line_ counts every line read, skipped ones too, so entry.line is the line number in the
        // trace file.
        line_++;
        bool skip = false;
        if (!trace_parse_line(line, entry, skip, why) || skip)
            continue;  // checked at open: cannot fail here
        entry.line = line_;
        return true;
    }
    return false;
}

trace_sample trace_reader::advance_to(size_t number)
{
    // Numbers past the end are clamped to the last sample; check guarantees at least one sample
    // and no directive after the last, so the loop below reaches it.
    if (number > total_)
        number = total_;
    // Asking for the current or an earlier sample repeats the current one without directives;
    // before any sample is read, 0 gives an empty sample numbered 0.
    if (number <= current_.number) {
        trace_sample again = current_;
        again.directives.clear();
        return again;
    }
    std::vector<trace_entry> directives;
    trace_entry entry;
    // Directives before every sample passed are gathered, e.g. going from sample 2 to 5 returns
    // those before samples 3, 4 and 5 in order with sample 5; the loop stops on the sample itself,
    // leaving later directives for the next call.
    while (current_.number < number && next_entry(entry)) {
        if (entry.kind != trace_kind::sample) {
            directives.push_back(entry);
            continue;
        }
        current_.number++;
        current_.entry = entry;
    }
    current_.directives.clear();
    trace_sample out = current_;
    out.directives = std::move(directives);
    return out;
}

} // namespace sim
