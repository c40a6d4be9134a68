// The in-process trace runner behind build/brenvod-trace: the production mode
// code of the daemon run over sample traces, one read of the code attribute
// per trace entry, exactly as the daemon does it in the simulated device in
// lockstep, with every file and driver transfer replaced by its effect.
//
// Sample N (N >= 1) is the N-th read of code. After the last entry the
// daemon goes on reading it until its next run-property check, so the runner
// goes on too, on the daemon's own cycle counter.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sim/sim_trace.h"

namespace runner {

// From sample `sample` on the tilt gain file holds text, or is missing.
struct gain_change {
    uint64_t sample = 0;
    bool present = false;
    std::string text;
};

// "N:TEXT[,N:TEXT...]": N counts from 1 and increases from item to item;
// TEXT is the file's bytes with the traces' C escapes (a comma is \x2c),
// "-" means the file is missing. Returns false with a message in error.
bool parse_gains(const std::string &list, std::vector<gain_change> &changes, std::string &error);

// The trace lines that change a file under /data/misc before the next
// sample entry is answered:
//     file NAME "TEXT"    (C escapes, as for raw lines)
//     rmfile NAME
enum class directive_kind { file, rmfile };
struct directive {
    directive_kind kind = directive_kind::file;
    std::string name;
    std::string text;
};
// 1: line is a directive (filled in); 0: it is not one; -1: it starts like
// one but is malformed (message in error).
int parse_directive(const std::string &line, directive &result, std::string &error);

struct run_options {
    int32_t mode = 0;                // daemon_mode_gesture, _pulse or _tilt
    std::vector<gain_change> gains;  // tilt only; applied after the trace's own directives
    FILE *messages = nullptr;        // where the daemon's messages go; nullptr drops them
};

// One trace's daemon between two reads of code, besides the mode's record.
struct replay {
    int32_t data[3] = {0, 0, 0};  // the sample triple
    bool gain_present = false;    // the tilt gain file
    std::string gain_text;
};
// A fresh daemon: the mode's record, the cycle counter, the triple and the
// gain file as at start-up.
void replay_start(const run_options &options, replay &state);
// One read of code answered by entry, then the mode's step and CSV line.
void replay_sample(const run_options &options, const sim::trace_entry &entry, replay &state);

// The CSV column names of a mode's lines, for a header.
const char *csv_columns(int32_t mode);

// Runs one trace from a fresh mode state; CSV lines go to stdout through the
// modes' own printers. Returns the number of samples read (reads of code), or
// 0 with a message in error when the trace can't be opened or has a bad line
// (lines before it have been run).
uint64_t run_trace(const std::string &path, const run_options &options, std::string &error);

} // namespace runner
