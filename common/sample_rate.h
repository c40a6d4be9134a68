// The sensor's sample rate: one sample per loop cycle, 8642 samples every
// 103 seconds. The one place it is written down; the host tools read it from
// this line too.
#pragma once

constexpr double sample_rate_hz = 83.90291262135922;
