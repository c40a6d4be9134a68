/*
 * Turns the command line into an options value. parse_options first fills in the default input
 * nodes and registers, then feeds each option and its value through apply_option, which checks the
 * value with the parsers and property checks here. Parsing stops at the first argument that is not
 * an option: that argument is taken as the daemon and the rest as its arguments. The result is an
 * exit status to end with at once (help or bad usage), or none to go on with the run.
 */
#include "sim/sim_options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <getopt.h>
#include <sstream>

#include "platform/properties.h"
#include "sim/sim_text.h"

namespace sim {

static bool parse_number(const char *text, double low, double &value);
static bool parse_reg(const std::string &text, std::map<uint32_t, uint32_t> &into);
static bool parse_nodes(const std::string &text, std::vector<input_node> &nodes);
static bool parse_layout(const std::string &text, attr_layout &layout);
static bool parse_transcript(const std::string &text, transcript_level &level);
static bool split_pair(const std::string &text, std::pair<std::string, std::string> &pair);
static bool property_value_ok(const std::string &value, std::string &error);
static bool property_name_ok(const std::string &name, std::string &error);
static std::string scenario_path(const std::string &name);
static bool apply_option(int id, const std::string &value, options &o, std::string &error);

// Printed for -h or --help, after which parse_options returns exit_clean.
void print_usage()
{
    puts("usage: brenvod-sim [options] [--] [DAEMON [ARGS...]]\n"
         "Runs DAEMON (default: brenvod next to this program) against a simulated sensor.\n"
         "  -o, --out DIR          output directory (default sim-out)\n"
         "  --trace FILE           sample trace for the code attribute (default: --scenario idle)\n"
         "  --constant             no trace: the code attribute answers 0,0,0 until stopped\n"
         "  --scenario NAME        the trace scenarios/NAME.trace of the source tree (e.g. idle)\n"
         "  --rate HZ              the driver makes HZ samples per second: a read before the next\n"
         "                         sample is due waits for it (default: one sample per read)\n"
         "  --fast                 the daemon's sleeps return at once (nanosleep, usleep)\n"
         "  --nodes LIST           input nodes entry=name,... ; name !x: open fails with EACCES\n"
         "                         (default event0=sim-power,event1=!sim-secure,event2=orv_ges)\n"
         "  --layout L             driver | device | platform | none (where the attributes sit)\n"
         "  --reg N=V              initial register value, hex (defaults 0=3, 1=22)\n"
         "  --stuck-reg N=V        register N always reads back V, hex\n"
         "  --run-prop VALUE       the mode's run property before start (default 1)\n"
         "  --no-run-prop          leave the mode's run property unset\n"
         "  --prop NAME=VALUE      set a property before start; --unset-prop NAME removes one\n"
         "  --props DIR            host property store behind /data/property (default OUT/data/property)\n"
         "  --seed DIR             copy the files of DIR into /data/misc before start\n"
         "  --file NAME=TEXT       create /data/misc/NAME (C escapes allowed)\n"
         "  --no-stop              do not stop the daemon at the end of the trace\n"
         "  --stop-by-delete       stop by deleting the run property instead of setting \"0\"\n"
         "  --duration SEC         stop the daemon after SEC seconds\n"
         "  --timeout SEC          kill everything after SEC seconds (default 60)\n"
         "  --instances N          start N daemons, --delay SEC apart (default 0.5)\n"
         "  --transcript WHAT      full | driver (no per-sample reads) | none (default full)\n"
         "  --expect-failure       the run is meant to fail: exit 0 when it does, 1 when it is clean\n"
         "  --show                 print the summary, output, driver writes, files, properties\n"
         "  --check                only check that FUSE and bwrap work here (exit 0 or 77)\n"
         "  --cleanup              only unmount what killed simulators left behind\n"
         "Exit status: 0 the run was clean (every instance ended by itself after a completed\n"
         "start-up, registers as they began, sensor off); 1 it was not (reason on stderr, details\n"
         "in OUT/summary.json); 2 bad usage or input; 3 time limit (--timeout); 77 FUSE or\n"
         "bubblewrap unusable here; 130 / 143 interrupted (SIGINT / SIGTERM). An instance replaced\n"
         "by a later one (--instances) may end by SIGHUP; what it left behind still counts.");
}

static bool parse_number(const char *text, double low, double &value)
{
    char *end = nullptr;
    // errno is cleared first because strtod sets it only on failure. This way an overflow such as
    // "1e400" shows up as ERANGE.
    errno = 0;
    value = strtod(text, &end);
    // Rejects an empty text, trailing characters such as "0.5x", infinities and NaN, and anything
    // below low.
    return end != text && *end == '\0' && errno == 0 && std::isfinite(value) && value >= low;
}

static bool parse_reg(const std::string &text, std::map<uint32_t, uint32_t> &into)
{
    unsigned reg = 0, value = 0;
    char extra = 0;
    // Unlike the driver's parsing, %c here follows with no space, so even trailing whitespace
    // makes sscanf return 3 and fail. For example, "1=22" sets register 1 to 0x22, and "1=10000"
    // is refused. A later option for the same register replaces the earlier value.
    if (sscanf(text.c_str(), "%x=%x%c", &reg, &value, &extra) != 2 || value > 0xFFFF)
        return false;
    into[reg] = value;
    return true;
}

static bool parse_nodes(const std::string &text, std::vector<input_node> &nodes)
{
    // Clearing the list means --nodes replaces the default list instead of adding to it, and the
    // last --nodes wins.
    nodes.clear();
    std::stringstream list(text);
    std::string item;
    // getline yields no item after a trailing comma, but an empty item between two commas has no
    // '=' and fails the whole list.
    while (std::getline(list, item, ',')) {
        size_t eq = item.find('=');
        if (eq == std::string::npos || !plain_name(item.substr(0, eq)))
            return false;
        input_node node{item.substr(0, eq), item.substr(eq + 1), false};
        // For example, "event3=!x" gives entry event3, name x, with opens denied. The name after
        // '=' may be empty.
        if (!node.name.empty() && node.name[0] == '!') {
            node.denied = true;
            node.name.erase(0, 1);
        }
        nodes.push_back(node);
    }
    // An empty list is refused.
    return !nodes.empty();
}

static bool parse_layout(const std::string &text, attr_layout &layout)
{
    static const std::pair<const char *, attr_layout> names[] = {
        {"driver", attr_layout::driver}, {"device", attr_layout::device},
        {"platform", attr_layout::platform}, {"none", attr_layout::none}};
    // The names match exactly and are case-sensitive; anything else is a bad value.
    for (auto &n : names)
        if (text == n.first) {
            layout = n.second;
            return true;
        }
    return false;
}

static bool parse_transcript(const std::string &text, transcript_level &level)
{
    static const std::pair<const char *, transcript_level> names[] = {
        {"full", transcript_level::full}, {"driver", transcript_level::driver}, {"none", transcript_level::none}};
    for (auto &n : names)
        if (text == n.first) {
            level = n.second;
            return true;
        }
    return false;
}

static bool split_pair(const std::string &text, std::pair<std::string, std::string> &pair)
{
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    pair = {text.substr(0, eq), text.substr(eq + 1)};
    return true;
}

// The store keeps one value per file and a value ends at its newline.
static bool property_value_ok(const std::string &value, std::string &error)
{
    // PROPERTY_VALUE_MAX counts the terminator, so the longest value accepted is one byte shorter,
    // as the message says.
    if (value.size() >= PROPERTY_VALUE_MAX) {
        error = "property value of " + std::to_string(value.size()) + " bytes is longer than the maximum of " +
                std::to_string(PROPERTY_VALUE_MAX - 1);
        return false;
    }
    if (value.find('\n') != std::string::npos) {
        error = "a property value cannot hold a newline";
        return false;
    }
    return true;
}

static bool property_name_ok(const std::string &name, std::string &error)
{
    // The leading-dot check runs only after plain_name has accepted the name.
    if (plain_name(name) && name[0] != '.')
        return true;
    error = "bad property name \"" + printable(name) + "\" (no '/', no leading '.', not empty)";
    return false;
}

// A scenario is a trace in the project's scenarios folder, named without
// its .trace ending.
static std::string scenario_path(const std::string &name)
{
    // For example, "idle" becomes BRENVOD_SCENARIO_DIR/idle.trace.
    return std::string(BRENVOD_SCENARIO_DIR) + "/" + name + ".trace";
}

enum option_id {
    // The ids start at 256 so they can never clash with short option characters such as 'o' and
    // 'h'. parse_options relies on this when it tells short options from long ones.
    opt_trace = 256, opt_constant, opt_scenario, opt_rate, opt_fast, opt_nodes, opt_layout, opt_reg, opt_stuck,
    opt_run_prop, opt_no_run_prop, opt_prop, opt_unset_prop, opt_props, opt_seed, opt_file, opt_no_stop,
    opt_stop_by_delete, opt_duration, opt_timeout, opt_instances, opt_delay, opt_transcript, opt_expect_failure,
    opt_show, opt_check, opt_cleanup,
};

// getopt_long needs the all-zero entry at the end to find where the table stops.
static const struct option long_options[] = {
    {"out", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, 'h'},
    {"trace", required_argument, nullptr, opt_trace},
    {"constant", no_argument, nullptr, opt_constant},
    {"scenario", required_argument, nullptr, opt_scenario},
    {"rate", required_argument, nullptr, opt_rate},
    {"fast", no_argument, nullptr, opt_fast},
    {"nodes", required_argument, nullptr, opt_nodes},
    {"layout", required_argument, nullptr, opt_layout},
    {"reg", required_argument, nullptr, opt_reg},
    {"stuck-reg", required_argument, nullptr, opt_stuck},
    {"run-prop", required_argument, nullptr, opt_run_prop},
    {"no-run-prop", no_argument, nullptr, opt_no_run_prop},
    {"prop", required_argument, nullptr, opt_prop},
    {"unset-prop", required_argument, nullptr, opt_unset_prop},
    {"props", required_argument, nullptr, opt_props},
    {"seed", required_argument, nullptr, opt_seed},
    {"file", required_argument, nullptr, opt_file},
    {"no-stop", no_argument, nullptr, opt_no_stop},
    {"stop-by-delete", no_argument, nullptr, opt_stop_by_delete},
    {"duration", required_argument, nullptr, opt_duration},
    {"timeout", required_argument, nullptr, opt_timeout},
    {"instances", required_argument, nullptr, opt_instances},
    {"delay", required_argument, nullptr, opt_delay},
    {"transcript", required_argument, nullptr, opt_transcript},
    {"expect-failure", no_argument, nullptr, opt_expect_failure},
    {"show", no_argument, nullptr, opt_show},
    {"check", no_argument, nullptr, opt_check},
    {"cleanup", no_argument, nullptr, opt_cleanup},
    {nullptr, 0, nullptr, 0},
};

// One option and its value; false with a message for a bad value.
static bool apply_option(int id, const std::string &value, options &o, std::string &error)
{
    std::pair<std::string, std::string> pair;
    double number = 0;
    switch (id) {
    case 'o': o.out = value; return !value.empty();
    case opt_trace: o.trace_path = value; return true;
    case opt_constant: o.constant_sample = true; return true;
    // --trace and --scenario share trace_path, so the last of them wins. The path is stored before
    // the name is checked, but a bad name ends parsing anyway.
    case opt_scenario: o.trace_path = scenario_path(value); return plain_name(value);
    // parse_number allows 0, so a rate of 0 is refused by the second test.
    case opt_rate: return parse_number(value.c_str(), 0, o.device.rate_hz) && o.device.rate_hz > 0;
    case opt_fast: o.fast = true; return true;
    case opt_nodes: return parse_nodes(value, o.device.nodes);
    case opt_layout: return parse_layout(value, o.device.layout);
    case opt_reg: return parse_reg(value, o.device.registers);
    case opt_stuck: return parse_reg(value, o.device.stuck);
    // --run-prop and --no-run-prop act in command-line order, so the last one decides.
    case opt_run_prop: o.run_prop = value; return property_value_ok(value, error);
    case opt_no_run_prop: o.run_prop.reset(); return true;
    // Sets and removals go into one list in command-line order. "NAME=" sets an empty value.
    case opt_prop:
        if (!split_pair(value, pair) || !property_name_ok(pair.first, error) ||
            !property_value_ok(pair.second, error))
            return false;
        o.props.push_back(pair);
        return true;
    case opt_unset_prop:
        o.props.push_back({value, std::nullopt});
        return property_name_ok(value, error);
    case opt_props: o.props_dir = value; return true;
    case opt_seed: o.seed_dir = value; return true;
    case opt_file:
        // The text is split at the first '=', so TEXT may itself contain '='.
        if (!split_pair(value, pair) || !plain_name(pair.first)) {
            error = "--file needs NAME=TEXT with a plain file name (no '/', not . or ..)";
            return false;
        }
        if (!unescape(pair.second, pair.second)) {
            error = "bad C escape in --file text";
            return false;
        }
        o.files.push_back(pair);
        return true;
    case opt_no_stop: o.stop_at_trace_end = false; return true;
    case opt_stop_by_delete: o.stop_by_delete = true; return true;
    // The optional is engaged first so that parse_number has a value to write into. A duration of
    // 0 is refused.
    case opt_duration: o.duration = 0; return parse_number(value.c_str(), 0, *o.duration) && *o.duration > 0;
    case opt_timeout: return parse_number(value.c_str(), 0, o.timeout) && o.timeout > 0;
    case opt_instances:
        // Accepts whole numbers from 1 to 20. "2.5" and "21" are refused, while "1e1" passes as
        // 10.
        if (!parse_number(value.c_str(), 1, number) || number > 20 || number != std::floor(number))
            return false;
        o.instances = (int)number;
        return true;
    // A delay of 0 is allowed.
    case opt_delay: return parse_number(value.c_str(), 0, o.delay);
    case opt_transcript: return parse_transcript(value, o.transcript);
    case opt_expect_failure: o.expect_failure = true; return true;
    case opt_show: o.show = true; return true;
    case opt_check: o.check_only = true; return true;
    case opt_cleanup: o.cleanup_only = true; return true;
    }
    return false;
}

std::optional<int> parse_options(int argc, char **argv, options &o, std::string &error)
{
    // Defaults are set before parsing so options can change them. --nodes replaces the node list,
    // while --reg adds to or overwrites these registers.
    o.device.nodes = {{"event0", "sim-power", false}, {"event1", "sim-secure", true}, {"event2", "orv_ges", false}};
    o.device.registers = {{0, 0x3}, {1, 0x22}};
    // opterr = 0 keeps getopt from printing its own messages, and optind = 1 starts the scan at
    // argv[1].
    opterr = 0;
    optind = 1;
    int id;
    // "+": the first argument that is not an option is the daemon; what
    // follows is the daemon's.
    while ((id = getopt_long(argc, argv, "+o:h", long_options, nullptr)) != -1) {
        if (id == 'h') {
            print_usage();
            return exit_clean;
        }
        // With this optstring, an unknown option and a missing value both come back as '?'. optopt
        // holds the character for a short option, the id (256 or more) for a long option that
        // lacks its value, and 0 for an unknown long option. The last two cases fall back to the
        // argument text.
        if (id == '?' || id == ':') {
            error = optopt != 0 && optopt < 256 ? std::string("unknown option -") + (char)optopt
                                                : std::string("unknown option or missing value: ") +
                                                      argv[optind - 1];
            return exit_usage;
        }
        // Options that take no value have no optarg, so they get an empty value.
        std::string value = optarg != nullptr ? optarg : "";
        std::string why;
        if (!apply_option(id, value, o, why)) {
            error = why.empty() ? std::string("bad value for ") + argv[optind - 1] + ": \"" + printable(value) + "\""
                                : why;
            return exit_usage;
        }
    }
    // With no argument left, o.daemon and o.args keep the values they had before the call.
    if (optind < argc) {
        o.daemon = argv[optind++];
        o.args.assign(argv + optind, argv + argc);
    }
    // None means parsing succeeded and the run should go on.
    return std::nullopt;
}

} // namespace sim
