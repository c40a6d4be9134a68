// Recognition of the file and rmfile trace lines. The simulator's trace
// reader is learning the same two lines; once it has them this file gives
// way to it, so it keeps to exactly their syntax.
#include "runner/trace_runner.h"

#include <cstring>

#include "sim/sim_text.h"

namespace runner {

static std::string trim_blanks(const std::string &s);
static bool take_keyword(const std::string &line, const char *keyword, std::string &rest);
static bool plain_name(const std::string &name);

int parse_directive(const std::string &line, directive &result, std::string &error)
{
    // Most lines are samples: only a line starting with f or r can be one.
    size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || (line[first] != 'f' && line[first] != 'r'))
        return 0;
    std::string text = trim_blanks(line);
    std::string rest;
    if (take_keyword(text, "rmfile", rest)) {
        if (!plain_name(rest)) {
            error = "rmfile needs one plain file name (no '/', not . or ..)";
            return -1;
        }
        result = directive{directive_kind::rmfile, rest, ""};
        return 1;
    }
    if (!take_keyword(text, "file", rest))
        return 0;
    size_t blank = rest.find_first_of(" \t");
    std::string name = rest.substr(0, blank);
    std::string quoted = blank == std::string::npos ? "" : trim_blanks(rest.substr(blank));
    std::string content;
    if (!plain_name(name) || quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"' ||
        !sim::unescape(quoted.substr(1, quoted.size() - 2), content)) {
        error = "file needs a plain file name and one double-quoted string with C escapes";
        return -1;
    }
    result = directive{directive_kind::file, name, content};
    return 1;
}

static std::string trim_blanks(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The keyword alone or followed by a blank; rest is what follows, trimmed.
static bool take_keyword(const std::string &line, const char *keyword, std::string &rest)
{
    size_t n = strlen(keyword);
    if (line.compare(0, n, keyword) != 0 || (line.size() > n && line[n] != ' ' && line[n] != '\t'))
        return false;
    rest = trim_blanks(line.substr(n));
    return true;
}

static bool plain_name(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/ \t\0", 4)) == std::string::npos;
}

} // namespace runner
