// Small text helpers shared by the simulated device and its runner.
#pragma once

#include <string>

namespace sim {

// Decodes C-style escapes (\n \t \r \0 \\ \" \xNN); returns false on a bad one.
bool unescape(const std::string &in, std::string &out);
// Printable form of raw bytes: ASCII as is, everything else escaped.
std::string printable(const std::string &bytes);
std::string hex(const std::string &bytes);
// A JSON string literal, quotes included.
std::string json_string(const std::string &text);

} // namespace sim
