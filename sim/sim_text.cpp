/*
 * Converts between raw bytes and escaped text, and checks file names. printable escapes only
 * newline, backslash and bytes outside 0x20..0x7e, all in forms that unescape decodes back. hex
 * writes two lowercase digits per byte.
 */
#include "sim/sim_text.h"

#include <cstdio>

namespace sim {

static int hex_digit(char c);

static int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool unescape(const std::string &text, std::string &out)
{
    const std::string in = text;  // out may be the very string given
    out.clear();
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        // A backslash as the last character is a bad escape.
        if (++i == in.size())
            return false;
        switch (in[i]) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '0': out += '\0'; break;
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'x': {
            // \x takes exactly two hex digits, e.g. \x0a gives byte 10; \x4 or \x4g is rejected.
            int high = i + 1 < in.size() ? hex_digit(in[i + 1]) : -1;
            int low = i + 2 < in.size() ? hex_digit(in[i + 2]) : -1;
            if (high < 0 || low < 0)
                return false;
            out += (char)(high * 16 + low);
            i += 2;
            break;
        }
        default:
            return false;
        }
    }
    return true;
}

std::string printable(const std::string &bytes)
{
    std::string out;
    char buf[8];
    for (unsigned char c : bytes) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else if (c >= 0x20 && c < 0x7f)
            out += (char)c;
        else {
            // Control bytes and bytes from 0x7f up become \xNN with two lowercase digits, e.g. a
            // tab gives \x09.
            snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    return out;
}

std::string hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        // High nibble first: byte 0xa5 gives "a5".
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

bool plain_name(const std::string &name)
{
    // NUL is refused because a C API given the joined path would stop at it.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace sim
