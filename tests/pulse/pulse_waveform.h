// A synthetic finger-pulse signal in sensor counts: a sharp systolic rise, a
// dicrotic bump on the slow fall, breathing wander and sensor noise, sampled
// at the daemon's 83.90291262135922 samples per second.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>

class pulse_waveform {
public:
    static constexpr double sample_rate = 83.90291262135922;
    static constexpr double rate_constant = 5034.174757281553; // lag -> per minute

    pulse_waveform(double bpm, uint32_t seed) : bpm_(bpm), gen_(seed) {}

    // Raw value of sample k as the sum v0 + v1 that pulse mode sees; v0 is
    // this minus the constant ambient count.
    static constexpr int32_t ambient = 200;
    int32_t v0(int64_t k)
    {
        double t = (double)k / sample_rate;
        double phase = std::fmod(t * bpm_ / 60.0, 1.0);
        double beat = bump(phase, 0.12, 0.05, 1.0) + bump(phase, 0.42, 0.09, 0.35) +
                      bump(phase + 1.0, 0.12, 0.05, 1.0); // tail of the next rise
        double breathing = 25.0 * std::sin(2.0 * M_PI * 0.23 * t);
        double noise = std::normal_distribution<double>(0.0, 4.0)(gen_);
        return (int32_t)std::lround(1000.0 + 110.0 * beat + breathing + noise);
    }

    // The reported rate times 100 that the lag grid allows for this rate:
    // a lag one sample either side of the true period.
    static void expected_field_range(double bpm, int32_t *low, int32_t *high)
    {
        double period = rate_constant / bpm;
        *low = 100 * (int32_t)(rate_constant / (std::ceil(period) + 1.0));
        *high = 100 * (int32_t)(rate_constant / (std::floor(period) - 1.0));
    }

private:
    static double bump(double phase, double centre, double width, double height)
    {
        double z = (phase - centre) / width;
        return height * std::exp(-0.5 * z * z);
    }

    double bpm_;
    std::mt19937 gen_;
};
