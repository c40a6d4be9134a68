// The run's transcript, transcript.jsonl: one JSON object per line, written
// as it happens so its size never costs memory.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

namespace sim {

// full: everything; driver: all but the per-sample traffic (reads of code
// and the daemon's polls of its run property); none: no file at all.
enum class transcript_level { full, driver, none };

using json = nlohmann::ordered_json;

class transcript {
public:
    bool open(const std::string &path, transcript_level level, std::string &error);
    void close();
    // Adds "t" (seconds since open) and writes the line; per_sample lines
    // are left out below full.
    void write(json fields, bool per_sample = false);
    // Whether a line of this kind would be written: callers on the
    // per-sample path skip building it otherwise.
    bool wants(bool per_sample) const
    {
        return level_ == transcript_level::full || (level_ == transcript_level::driver && !per_sample);
    }
    double now() const;

private:
    std::mutex lock_;
    FILE *file_ = nullptr;
    transcript_level level_ = transcript_level::none;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    double flushed_ = 0;
};

} // namespace sim
