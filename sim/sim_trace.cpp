#include "sim/sim_trace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "sim/sim_text.h"

namespace sim {

std::string trace_format_sample(long v0, long v1, long v2)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%5ld,%5ld,%5ld\n", v0, v1, v2);
    return buf;
}

static std::string trim(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

static int errno_by_name(const std::string &name)
{
    static const struct { const char *name; int value; } names[] = {
        {"EIO", EIO}, {"EAGAIN", EAGAIN}, {"ENODEV", ENODEV}, {"EINVAL", EINVAL},
        {"EBUSY", EBUSY}, {"ETIMEDOUT", ETIMEDOUT}, {"EACCES", EACCES},
    };
    for (auto &n : names)
        if (name == n.name)
            return n.value;
    char *end = nullptr;
    long value = strtol(name.c_str(), &end, 10);
    return (*end == '\0' && value > 0 && value < 4096) ? (int)value : 0;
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

bool trace_parse_line(const std::string &raw_line, trace_entry &entry, bool &skip, std::string &error)
{
    std::string line = trim(raw_line);
    skip = line.empty() || line[0] == '#';
    if (skip)
        return true;
    entry = trace_entry{};
    if (line.rfind("raw", 0) == 0 && line.size() > 3 && (line[3] == ' ' || line[3] == '\t')) {
        std::string quoted = trim(line.substr(4));
        if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"' ||
            !unescape(quoted.substr(1, quoted.size() - 2), entry.text)) {
            error = "raw needs one double-quoted string with C escapes";
            return false;
        }
        return true;
    }
    if (line.rfind("fail", 0) == 0 && line.size() > 4 && (line[4] == ' ' || line[4] == '\t')) {
        entry.error = errno_by_name(trim(line.substr(5)));
        if (entry.error == 0) {
            error = "fail needs an errno name (EIO, EAGAIN, ...) or number";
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

bool trace_load(const std::string &path, std::vector<trace_entry> &entries, std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = path + ": " + strerror(errno);
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        trace_entry entry;
        bool skip = false;
        std::string why;
        if (!trace_parse_line(line, entry, skip, why)) {
            error = path + ":" + std::to_string(number) + ": " + why;
            return false;
        }
        if (skip)
            continue;
        entry.line = number;
        entries.push_back(entry);
    }
    if (entries.empty()) {
        error = path + ": no samples";
        return false;
    }
    return true;
}

} // namespace sim
