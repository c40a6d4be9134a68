/*
 * Writes a JSON-lines log of a run in which each line starts with "t", the seconds since open.
 * open records the level and start time and opens the file only when the level is not none. write
 * drops the kinds of line the level leaves out and serialises outside the lock. It then appends
 * under the mutex it shares with close, so a line written after close, or with no file, is dropped
 * silently.
 */
#include "sim/sim_transcript.h"

#include <cerrno>
#include <cmath>
#include <cstring>

namespace sim {

bool transcript::open(const std::string &path, transcript_level level, std::string &error)
{
    level_ = level;
    start_ = std::chrono::steady_clock::now();
    if (level == transcript_level::none)
        return true;
    file_ = fopen(path.c_str(), "w");
    if (file_ == nullptr) {
        error = path + ": " + strerror(errno);
        return false;
    }
    // Full buffering in 64 KiB; write's periodic fflush limits how much stays unwritten.
    setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    return true;
}

void transcript::close()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (file_ != nullptr)
        fclose(file_);
    file_ = nullptr;
}

double transcript::now() const
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

// Flushed at least every 0.2 s, so a killed run still leaves what happened
// up to then, without a system call per line.
void transcript::write(json fields, bool per_sample)
{
    if (!wants(per_sample))
        return;
    double t = now();
    json line = {{"t", std::round(t * 1e6) / 1e6}};
    line.update(fields);
    std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard<std::mutex> guard(lock_);
    if (file_ == nullptr)
        return;
    fwrite(text.data(), 1, text.size(), file_);
    fputc('\n', file_);
    if (t - flushed_ >= 0.2) {
        fflush(file_);
        flushed_ = t;
    }
}

} // namespace sim
