/*
 * Turns the facts gathered about a run into the summary JSON, then renders that JSON rather than
 * the facts as the text --show prints, so the text can be rebuilt from summary.json alone.
 * summary_json writes one object per instance, writes absent optionals as null, and maps
 * registers, gesture codes, result records, property changes and trace directives into keyed
 * objects and arrays. summary_text reads back exactly the keys summary_json writes, so a key
 * renamed in one must be renamed in the other. count_csv_lines is a separate pass over a daemon's
 * stdout file.
 */
#include "sim/sim_summary.h"

#include <cstdio>
#include <cmath>
#include <fstream>

#include "sim/sim_text.h"

namespace sim {

static std::string hex_text(uint32_t v);
static json registers_json(const std::map<uint32_t, uint32_t> &regs);
static json instance_json(size_t index, const instance_facts &f, size_t count);
static std::string instance_line(const json &i);

// Lowercase hex with a 0x prefix and no padding, e.g. 255 gives "0xff"; even 0xffffffff needs only
// 11 bytes with the NUL.
static std::string hex_text(uint32_t v)
{
    char buf[16];
    snprintf(buf, sizeof buf, "0x%x", v);
    return buf;
}

static json registers_json(const std::map<uint32_t, uint32_t> &regs)
{
    json out = json::object();
    for (auto &[reg, value] : regs)
        out[std::to_string(reg)] = hex_text(value);
    return out;
}

static json instance_json(size_t index, const instance_facts &f, size_t count)
{
    const instance_outcome &o = f.outcome;
    // Ending by signal 1 or 9 counts as replaced only when a later instance exists, e.g. with
    // three instances only indices 0 and 1 can be replaced.
    bool replaced = index + 1 < count && o.signal && (*o.signal == 1 || *o.signal == 9);
    json i = {{"instance", index + 1}, {"pid", f.pid}};
    // Exit status and signal are each null when the outcome lacks them; instance_line picks its
    // wording from which of the two is set.
    i["exit_status"] = o.exit_code ? json(*o.exit_code) : json(nullptr);
    i["signal"] = o.signal ? json(signal_name(*o.signal)) : json(nullptr);
    i["replaced"] = replaced;
    i["init_failed"] = o.init_failed;
    i["samples_read"] = f.samples;
    i["csv_lines"] = f.csv_lines;
    return i;
}

json summary_json(const run_facts &f)
{
    json s = {{"result", f.result}, {"reason", f.judged.reason}, {"exit_status", f.exit_status},
              {"expect_failure", f.expect_failure}, {"fast", f.fast}};
    s["rate_hz"] = f.rate_hz > 0 ? json(f.rate_hz) : json(nullptr);
    // Seconds keep three decimals: 2.34567 becomes round(2345.67) / 1000 = 2.346; event times
    // below keep six.
    s["seconds"] = std::round(f.seconds * 1000) / 1000;
    s["instances"] = json::array();
    for (size_t i = 0; i < f.instances.size(); i++)
        s["instances"].push_back(instance_json(i, f.instances[i], f.instances.size()));
    s["samples_read"] = f.code_reads;
    s["trace_samples"] = f.trace_samples ? json(*f.trace_samples) : json(nullptr);
    json restored = json::object();
    // Only registers present at the start are judged; one missing from the end map, or with
    // another value there, is not restored.
    for (auto &[reg, value] : f.registers_start) {
        auto end = f.registers_end.find(reg);
        restored[std::to_string(reg)] = end != f.registers_end.end() && end->second == value;
    }
    s["registers"] = {{"start", registers_json(f.registers_start)},
                      {"end", registers_json(f.registers_end)},
                      {"restored", restored}};
    s["sensor_enabled"] = f.enabled;
    json counts = json::object();
    for (auto &[code, n] : f.gesture_counts)
        counts[std::to_string(code)] = n;
    json events = json::array();
    for (auto &e : f.gesture_events)
        events.push_back({{"t", std::round(e.t * 1e6) / 1e6}, {"after_sample", e.sample}, {"code", e.code}});
    s["gesture_codes"] = {{"counts", counts}, {"events", events}};
    json records = json::object();
    for (auto &[name, bytes] : f.records)
        records[name] = printable(bytes);
    s["result_records"] = records;
    json changes = json::array();
    for (auto &c : f.changes) {
        json line = {{"t", std::round(c.t * 1e6) / 1e6}, {"name", c.name}};
        line["value"] = c.value ? json(*c.value) : json(nullptr);
        line["by"] = c.by;
        changes.push_back(line);
    }
    s["property_changes"] = changes;
    json directives = json::array();
    for (auto &d : f.directives) {
        json line = {{"t", std::round(d.t * 1e6) / 1e6}, {"sample", d.sample},
                     {"op", d.entry.kind == trace_kind::file ? "file" : "rmfile"}, {"name", d.entry.name}};
        if (d.entry.kind == trace_kind::file)
            line["text"] = printable(d.entry.text);
        line["result"] = d.result;
        directives.push_back(line);
    }
    s["trace_directives"] = directives;
    return s;
}

static std::string instance_line(const json &i)
{
    // Exit status wins over signal when both are set; with neither, the instance did not run.
    std::string how = !i["exit_status"].is_null() ? "exit status " + std::to_string(i["exit_status"].get<int>())
                      : !i["signal"].is_null()    ? "ended by " + i["signal"].get<std::string>()
                                                  : std::string("did not run");
    if (i["replaced"].get<bool>())
        how += " (replaced by the next instance)";
    if (i["init_failed"].get<bool>())
        how += ", start-up failed";
    return "instance " + std::to_string(i["instance"].get<int>()) + " (pid " + std::to_string(i["pid"].get<int>()) +
           "): " + how + ", " + std::to_string(i["samples_read"].get<size_t>()) + " samples read, " +
           std::to_string(i["csv_lines"].get<size_t>()) + " CSV lines\n";
}

std::string summary_text(const json &s)
{
    std::string out = "== summary ==\nresult: " + s["result"].get<std::string>();
    if (!s["reason"].get<std::string>().empty())
        out += " (" + s["reason"].get<std::string>() + ")";
    char line[160];
    snprintf(line, sizeof line, "\n%zu samples read in %.3f s%s\n", s["samples_read"].get<size_t>(),
             s["seconds"].get<double>(), s["fast"].get<bool>() ? " (--fast)" : "");
    out += line;
    for (auto &i : s["instances"])
        out += instance_line(i);
    out += "registers:";
    // summary_json gives every start register a restored entry, so that lookup finds one; the end
    // value falls back to "?" when the register was not read at the end.
    for (auto &[reg, value] : s["registers"]["start"].items())
        out += " " + reg + " " + value.get<std::string>() + " -> " +
               s["registers"]["end"].value(reg, std::string("?")) +
               (s["registers"]["restored"][reg].get<bool>() ? " (restored)" : " (NOT restored)");
    out += std::string("\nsensor: ") + (s["sensor_enabled"].get<bool>() ? "left enabled" : "disabled") + "\n";
    out += "gesture codes written:";
    for (auto &[code, n] : s["gesture_codes"]["counts"].items())
        out += " " + code + " x" + std::to_string(n.get<size_t>());
    out += s["gesture_codes"]["counts"].empty() ? " none\n" : "\n";
    for (auto &[name, text] : s["result_records"].items())
        out += "result record " + name + ": \"" + text.get<std::string>() + "\"\n";
    out += "property changes:\n";
    for (auto &c : s["property_changes"]) {
        // Time right-aligned in nine columns with milliseconds, name padded to 30 and the quoted
        // value to 8; an unset property shows (unset).
        snprintf(line, sizeof line, "%9.3f  %-30s %-8s by %s\n", c["t"].get<double>(),
                 c["name"].get<std::string>().c_str(),
                 c["value"].is_null() ? "(unset)" : ("\"" + c["value"].get<std::string>() + "\"").c_str(),
                 c["by"].get<std::string>().c_str());
        out += line;
    }
    if (!s["trace_directives"].empty())
        out += "trace directives:\n";
    for (auto &d : s["trace_directives"]) {
        // Only file directives carry text, so only they get quoted content appended.
        snprintf(line, sizeof line, "%9.3f  before sample %zu: %s %s%s\n", d["t"].get<double>(),
                 d["sample"].get<size_t>(), d["op"].get<std::string>().c_str(), d["name"].get<std::string>().c_str(),
                 d.contains("text") ? (" \"" + d["text"].get<std::string>() + "\"").c_str() : "");
        out += line;
    }
    return out;
}

size_t count_csv_lines(const std::string &path, bool &init_failed)
{
    std::ifstream in(path, std::ios::binary);
    std::string line;
    size_t n = 0;
    init_failed = false;
    while (std::getline(in, line)) {
        // A -clog line has six digits then a comma: find_first_not_of returning 6 means characters
        // 0 to 5 are all digits, e.g. "000042,..." counts while "42,..." and "0000042,..." do not.
        bool csv = line.size() > 6 && line[6] == ',' && line.find_first_not_of("0123456789") == 6;
        n += csv;
        // Start-up failure is recorded but the count goes on, so both results come from the one
        // pass.
        if (!csv && line == "daemon_init failed, exit")
            init_failed = true;
    }
    return n;
}

} // namespace sim
