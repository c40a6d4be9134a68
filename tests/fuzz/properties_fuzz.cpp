// The host property store: any key, any value, any bytes left in a property
// file by another tool. property_get never gives more than 91 characters; a
// get after an accepted set gives what was set, and after a refused set what
// was there before.
#include <cctype>

#include "fuzz_support.h"
#include "platform/properties.h"

static const int32_t value_max_chars = PROPERTY_VALUE_MAX - 1;

static std::string store_dir;

struct property_input {
    std::string key;
    std::string value;
    bool has_file = false;
    std::string file;  // raw bytes of the key's file, written before the calls
};

static property_input split_input(const uint8_t *data, size_t size);
static bool file_name_ok(const std::string &key);
static bool plain_key(const std::string &key);
static std::string checked_get(const std::string &key, const char *default_value);
static std::string stored_value(const std::string &file);

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    store_dir = fuzz_temp_dir();
    property_store_dir = store_dir.c_str();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    property_input in = split_input(data, size);
    std::string path = store_dir + "/" + in.key;
    bool own_file = file_name_ok(in.key);
    if (own_file)
        unlink(path.c_str());
    if (own_file && in.has_file) {
        fuzz_write_file(path, reinterpret_cast<const uint8_t *>(in.file.data()), in.file.size());
        // What another tool left is read as its first line, cut to 91 bytes.
        // Keys of other shapes may be turned away, and then read as unset.
        std::string want = stored_value(in.file);
        std::string got = checked_get(in.key, nullptr);
        FUZZ_CHECK(got == want || (!plain_key(in.key) && got.empty()));
        FUZZ_CHECK(checked_get(in.key, "dflt") == (got.empty() ? "dflt" : got));
    }

    std::string before = checked_get(in.key, nullptr);
    int ret = property_set(in.key.c_str(), in.value.c_str());
    std::string after = checked_get(in.key, nullptr);
    if (ret == 0)
        FUZZ_CHECK(after == in.value);
    else
        FUZZ_CHECK(after == before);
    // An ordinary key and a value that fits must be taken.
    if (plain_key(in.key) && in.value.size() <= (size_t)value_max_chars &&
        in.value.find('\n') == std::string::npos)
        FUZZ_CHECK(ret == 0);

    // A default longer than a value may be is cut, never copied whole.
    std::string long_default(200, 'd');
    if (after.empty())
        FUZZ_CHECK(checked_get(in.key, long_default.c_str()) == long_default.substr(0, value_max_chars));
    if (own_file)
        unlink(path.c_str());
    return 0;
}

// key NUL value [NUL file bytes]: value and key are C strings, so a NUL ends
// them; the file part may hold anything.
static property_input split_input(const uint8_t *data, size_t size)
{
    property_input in;
    std::string all(reinterpret_cast<const char *>(data), size);
    size_t key_end = all.find('\0');
    in.key = all.substr(0, key_end);
    if (key_end == std::string::npos)
        return in;
    size_t value_end = all.find('\0', key_end + 1);
    in.value = all.substr(key_end + 1, value_end == std::string::npos ? value_end : value_end - key_end - 1);
    if (value_end == std::string::npos)
        return in;
    in.has_file = true;
    in.file = all.substr(value_end + 1);
    return in;
}

// Names the target may create and remove inside its own store folder.
static bool file_name_ok(const std::string &key)
{
    return !key.empty() && key.size() <= 255 && key != "." && key != ".." &&
           key.find('/') == std::string::npos;
}

// Keys as Android names them: letters, digits, '.', '_', '-', not starting
// with '.', shorter than PROPERTY_KEY_MAX.
static bool plain_key(const std::string &key)
{
    if (key.empty() || key.size() >= PROPERTY_KEY_MAX || key[0] == '.')
        return false;
    for (unsigned char c : key)
        if (!isalnum(c) && c != '.' && c != '_' && c != '-')
            return false;
    return true;
}

// property_get into a buffer of exactly PROPERTY_VALUE_MAX bytes, with the
// checks every get must pass.
static std::string checked_get(const std::string &key, const char *default_value)
{
    char *value = static_cast<char *>(malloc(PROPERTY_VALUE_MAX));
    memset(value, 'x', PROPERTY_VALUE_MAX);
    int len = property_get(key.c_str(), value, default_value);
    FUZZ_CHECK(len >= 0 && len <= value_max_chars);
    FUZZ_CHECK(memchr(value, '\0', PROPERTY_VALUE_MAX) != nullptr);
    FUZZ_CHECK(strlen(value) == (size_t)len);
    FUZZ_CHECK(strchr(value, '\n') == nullptr);
    std::string got(value, len);
    free(value);
    return got;
}

// The value a property file holds: its first line, within the first 91
// bytes, up to any NUL.
static std::string stored_value(const std::string &file)
{
    std::string head = file.substr(0, value_max_chars);
    head = head.substr(0, head.find('\0'));
    return head.substr(0, head.find('\n'));
}
