// The runner's loop: one daemon cycle per read of the code attribute, the
// trace's entries answering the reads, the mode's I/O-free step and CSV
// printer on each sample.
#include "runner/trace_runner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "daemon/daemon.h"
#include "driver/driver.h"
#include "gesture/gesture.h"
#include "gesture/gesture_detector.h"
#include "pulse/pulse.h"
#include "pulse/pulse_internal.h"
#include "sim/sim_text.h"
#include "sim/sim_trace.h"
#include "tilt/tilt.h"
#include "tilt/tilt_internal.h"

namespace runner {

namespace {

struct mode_entry {
    int32_t mode;
    const char *columns;
    void (*reset)();
    void (*sample)(const int32_t *data, replay &state, FILE *messages);
};

// Reads a trace line by line, one sample entry ahead, so the runner knows
// when it answers the last one.
class trace_cursor {
public:
    ~trace_cursor();
    bool open(const std::string &path, std::string &error);
    // The next sample entry and the directives met before it; false at the
    // end (error empty) or on a bad line (error set).
    bool next(sim::trace_entry &entry, std::vector<directive> &directives, std::string &error);

private:
    bool parse(sim::trace_entry &entry, bool &skip, std::string &why);

    // Traces repeat the same few lines while the hand is away: parsed lines
    // are kept by their text, so most lines are parsed once.
    struct parsed_line {
        std::string line;
        sim::trace_entry entry;
    };
    static constexpr size_t cache_slots = 256;

    FILE *in_ = nullptr;
    char *buffer_ = nullptr;
    size_t capacity_ = 0;
    int line_ = 0;
    std::string path_;
    std::string text_;
    std::vector<parsed_line> cache_ = std::vector<parsed_line>(cache_slots);
};

void gesture_sample(const int32_t *data, replay &, FILE *);
void pulse_fresh();
void pulse_sample(const int32_t *data, replay &, FILE *);
void tilt_sample(const int32_t *data, replay &state, FILE *messages);
const mode_entry &mode_lookup(int32_t mode);
bool parse_sample_number(const std::string &text, uint64_t &number);
const char *gain_file_name();
void apply_directives(const std::vector<directive> &directives, replay &state);

const mode_entry modes[] = {
    // The first row also stands for every mode number not in the table, as
    // in the daemon.
    {daemon_mode_gesture, "elapsed_us,v0,v1,v2,code,peak0,peak1,lag0,lag1,label", gesture_state_clear,
     gesture_sample},
    {daemon_mode_pulse, "elapsed_us,raw,rate,conditioned", pulse_fresh, pulse_sample},
    {daemon_mode_tilt, "elapsed_us,d0,d1,tilt", tilt_reset, tilt_sample},
};

// The elapsed field of every line: a replay has no clock.
constexpr uint32_t no_elapsed_us = 0;
// What a failed open returns, as the daemon reports it for a missing gain file.
constexpr int32_t failed_open = -1;

// A freshly started pulse daemon: the record as at process start, then what
// the mode's init resets.
void pulse_fresh()
{
    pulse_state_clear();
    pulse_reset();
}

void gesture_sample(const int32_t *data, replay &, FILE *)
{
    if (!gesture_sample_has_reading(data))
        return;
    int32_t code = gesture_step(data);
    gesture_clog_print(clog_on, no_elapsed_us, data, code, &gesture_detector_context);
}

void pulse_sample(const int32_t *data, replay &, FILE *)
{
    int32_t x = pulse_sum_channels(data);
    pulse_record_fields record;
    pulse_step(x, &record);
    pulse_clog_print(clog_on, no_elapsed_us, x, pulse_state.last_rate, pulse_state.last_value);
}

void tilt_sample(const int32_t *data, replay &state, FILE *messages)
{
    if (state.gain_present)
        tilt_take_gain_text(state.gain_text.data(), state.gain_text.size(), &tilt_state.gain, messages);
    else
        tilt_report_gain_open_failed(failed_open, messages);
    tilt_fields fields;
    tilt_step(data, tilt_state.gain, &fields);
    tilt_clog_print(clog_on, no_elapsed_us, fields.delta0, fields.delta1, fields.tilt);
}

const mode_entry &mode_lookup(int32_t mode)
{
    for (const mode_entry &entry : modes)
        if (entry.mode == mode)
            return entry;
    return modes[0];
}

bool parse_sample_number(const std::string &text, uint64_t &number)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    errno = 0;
    char *end = nullptr;
    unsigned long long value = strtoull(text.c_str(), &end, 10);
    if (errno != 0 || value == 0)
        return false;
    number = value;
    return true;
}

// The gain file's name under /data/misc, from the path the daemon reads.
const char *gain_file_name()
{
    const char *slash = strrchr(tilt_para_path, '/');
    return slash != nullptr ? slash + 1 : tilt_para_path;
}

void apply_directives(const std::vector<directive> &directives, replay &state)
{
    for (const directive &d : directives) {
        if (d.name != gain_file_name())
            continue; // no mode reads any other file under /data/misc
        state.gain_present = d.kind == directive_kind::file;
        state.gain_text = d.text;
    }
}

trace_cursor::~trace_cursor()
{
    if (in_ != nullptr)
        fclose(in_);
    free(buffer_);
}

bool trace_cursor::open(const std::string &path, std::string &error)
{
    path_ = path;
    in_ = fopen(path.c_str(), "r");
    if (in_ == nullptr) {
        error = path + ": " + strerror(errno);
        return false;
    }
    // Traces of millions of lines are read in large blocks.
    setvbuf(in_, nullptr, _IOFBF, 1 << 20);
    return true;
}

bool trace_cursor::next(sim::trace_entry &entry, std::vector<directive> &directives,
                        std::string &error)
{
    directives.clear();
    ssize_t length;
    while ((length = getline(&buffer_, &capacity_, in_)) >= 0) {
        line_++;
        if (length > 0 && buffer_[length - 1] == '\n')
            length--;
        text_.assign(buffer_, (size_t)length);
        std::string why;
        directive d;
        int kind = parse_directive(text_, d, why);
        if (kind == 1) {
            directives.push_back(d);
            continue;
        }
        bool skip = false;
        if (kind < 0 || !parse(entry, skip, why)) {
            error = path_ + ":" + std::to_string(line_) + ": " + why;
            return false;
        }
        if (skip)
            continue;
        entry.line = line_;
        return true;
    }
    return false;
}

// sim::trace_parse_line on text_, through the cache of parsed lines.
bool trace_cursor::parse(sim::trace_entry &entry, bool &skip, std::string &why)
{
    parsed_line &slot = cache_[std::hash<std::string>{}(text_) % cache_slots];
    if (slot.line == text_ && !text_.empty()) {
        entry.text = slot.entry.text;
        entry.error = slot.entry.error;
        skip = false;
        return true;
    }
    if (!sim::trace_parse_line(text_, entry, skip, why))
        return false;
    if (!skip) {
        slot.line = text_;
        slot.entry = entry;
    }
    return true;
}

} // namespace

bool parse_gains(const std::string &list, std::vector<gain_change> &changes, std::string &error)
{
    changes.clear();
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        std::string item = list.substr(start, comma == std::string::npos ? comma : comma - start);
        size_t colon = item.find(':');
        gain_change change;
        if (colon == std::string::npos || !parse_sample_number(item.substr(0, colon), change.sample)) {
            error = "--gains: \"" + item + "\" is not N:TEXT with a sample number N >= 1";
            return false;
        }
        std::string text = item.substr(colon + 1);
        change.present = text != "-";
        if (change.present && !sim::unescape(text, change.text)) {
            error = "--gains: bad C escape in \"" + text + "\"";
            return false;
        }
        if (!changes.empty() && change.sample <= changes.back().sample) {
            error = "--gains: sample numbers must increase (" + std::to_string(change.sample) +
                    " after " + std::to_string(changes.back().sample) + ")";
            return false;
        }
        changes.push_back(change);
        if (comma == std::string::npos)
            return true;
        start = comma + 1;
    }
}

const char *csv_columns(int32_t mode)
{
    return mode_lookup(mode).columns;
}

void replay_start(const run_options &options, replay &state)
{
    mode_lookup(options.mode).reset();
    loop_count = 0;
    state = replay{};
}

void replay_sample(const run_options &options, const sim::trace_entry &entry, replay &state)
{
    // A failed read leaves the triple as it was, without a message.
    if (entry.error == 0)
        driver_take_sample_text(entry.text.data(), entry.text.size(), state.data, options.messages);
    mode_lookup(options.mode).sample(state.data, state, options.messages);
}

uint64_t run_trace(const std::string &path, const run_options &options, std::string &error)
{
    trace_cursor cursor;
    sim::trace_entry pending, current;
    std::vector<directive> pending_directives, current_directives;
    error.clear();
    if (!cursor.open(path, error))
        return 0;
    if (!cursor.next(pending, pending_directives, error)) {
        if (error.empty())
            error = path + ": no samples";
        return 0;
    }

    replay state;
    replay_start(options, state);
    size_t next_gain = 0;
    bool served_last = false;
    uint64_t number = 0;

    // The daemon's cycle: the run check, then one read of code. Serving the
    // last entry clears the run property, which the next check sees.
    while (!(daemon_count_cycle() == 1 && served_last)) {
        number++;
        if (!served_last) {
            std::swap(current, pending);
            std::swap(current_directives, pending_directives);
            if (!cursor.next(pending, pending_directives, error)) {
                if (!error.empty())
                    return 0;
                served_last = true;
            }
            apply_directives(current_directives, state);
        }
        for (; next_gain < options.gains.size() && options.gains[next_gain].sample <= number;
             next_gain++) {
            state.gain_present = options.gains[next_gain].present;
            state.gain_text = options.gains[next_gain].text;
        }
        replay_sample(options, current, state);
    }
    return number;
}

} // namespace runner
