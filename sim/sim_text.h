// Small text helpers shared by the simulated device, its runner and the
// tools that read traces.
#pragma once

#include <string>

namespace sim {

// Decodes C-style escapes (\n \t \r \0 \\ \" \xNN); returns false on a bad one.
bool unescape(const std::string &in, std::string &out);
// Printable form of raw bytes: ASCII as is, \n and \\ escaped, everything
// else \xNN. unescape(printable(b)) gives b back for any bytes.
std::string printable(const std::string &bytes);
std::string hex(const std::string &bytes);
// A plain file name: non-empty, no '/', no NUL, not "." or "..". Names from
// the command line and from traces must pass this before they are joined to
// a directory.
bool plain_name(const std::string &name);

} // namespace sim
