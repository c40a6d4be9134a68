// The runner's loop: one daemon cycle per read of the code attribute, the
// trace's entries answering the reads, the mode's I/O-free step and CSV
// printer on each sample.
#include "runner/trace_runner.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// The gain file as the daemon would find it on the next sample.
struct gain_file {
    bool present = false;
    std::string text;
};

struct mode_entry {
    int32_t mode;
    const char *columns;
    void (*reset)();
    void (*sample)(const int32_t *data, gain_file &file, FILE *messages);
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
    FILE *in_ = nullptr;
    char *buffer_ = nullptr;
    size_t capacity_ = 0;
    int line_ = 0;
    std::string path_;
};

void gesture_sample(const int32_t *data, gain_file &, FILE *);
void pulse_sample(const int32_t *data, gain_file &, FILE *);
void tilt_sample(const int32_t *data, gain_file &file, FILE *messages);
const mode_entry &mode_lookup(int32_t mode);
bool parse_sample_number(const std::string &text, uint64_t &number);
const char *gain_file_name();
void apply_directives(const std::vector<directive> &directives, gain_file &file);

const mode_entry modes[] = {
    // The first row also stands for every mode number not in the table, as
    // in the daemon.
    {daemon_mode_gesture, "elapsed_us,v0,v1,v2,code,peak0,peak1,lag0,lag1,label", gesture_reset,
     gesture_sample},
    {daemon_mode_pulse, "elapsed_us,raw,rate,conditioned", pulse_reset, pulse_sample},
    {daemon_mode_tilt, "elapsed_us,d0,d1,tilt", tilt_reset, tilt_sample},
};

// The elapsed field of every line: a replay has no clock.
constexpr uint32_t no_elapsed_us = 0;
// What a failed open returns, as the daemon reports it for a missing gain file.
constexpr int32_t failed_open = -1;

void gesture_sample(const int32_t *data, gain_file &, FILE *)
{
    if (!gesture_sample_has_reading(data))
        return;
    int32_t code = gesture_step(data);
    gesture_clog_print(clog_on, no_elapsed_us, data, code, &gesture_detector_context);
}

void pulse_sample(const int32_t *data, gain_file &, FILE *)
{
    int32_t x = pulse_sum_channels(data);
    pulse_record_fields record;
    pulse_step(x, &record);
    pulse_clog_print(clog_on, no_elapsed_us, x, pulse_last_rate, pulse_last_value);
}

void tilt_sample(const int32_t *data, gain_file &file, FILE *messages)
{
    if (file.present)
        tilt_take_gain_text(file.text.data(), file.text.size(), &tilt_gain, messages);
    else
        tilt_report_gain_open_failed(failed_open, messages);
    tilt_fields fields;
    tilt_step(data, tilt_gain, &fields);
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

void apply_directives(const std::vector<directive> &directives, gain_file &file)
{
    for (const directive &d : directives) {
        if (d.name != gain_file_name())
            continue; // no mode reads any other file under /data/misc
        file.present = d.kind == directive_kind::file;
        file.text = d.text;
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
        std::string line(buffer_, (size_t)length);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        std::string why;
        directive d;
        int kind = parse_directive(line, d, why);
        if (kind == 1) {
            directives.push_back(d);
            continue;
        }
        bool skip = false;
        if (kind < 0 || !sim::trace_parse_line(line, entry, skip, why)) {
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

uint64_t run_trace(const std::string &path, const run_options &options, std::string &error)
{
    const mode_entry &mode = mode_lookup(options.mode);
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

    // A fresh daemon: its cycle counter, the sample triple, the mode's record
    // and the gain file all as at start-up.
    mode.reset();
    loop_count = 0;
    int32_t data[3] = {0, 0, 0};
    gain_file file;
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
            apply_directives(current_directives, file);
        }
        for (; next_gain < options.gains.size() && options.gains[next_gain].sample <= number; next_gain++) {
            file.present = options.gains[next_gain].present;
            file.text = options.gains[next_gain].text;
        }
        // A failed read leaves the triple as it was, without a message.
        if (current.error == 0)
            driver_take_sample_text(current.text.data(), current.text.size(), data, options.messages);
        mode.sample(data, file, options.messages);
    }
    return number;
}

} // namespace runner
