// On a device the property calls are libcutils' own. What this file adds is
// the check that libcutils still offers what our callers rely on.
#include "platform/properties.h"

#include <type_traits>

// Every caller reads into a buffer of PROPERTY_VALUE_MAX bytes and the run
// check looks at its first character only; a smaller platform limit would
// cut values the host store accepts.
static_assert(PROPERTY_VALUE_MAX == 92, "property values are read into 92-byte buffers");

// The daemon passes nullptr as the default and tests the returned length, and
// ignores property_set's result; both need these exact signatures.
static_assert(std::is_same_v<decltype(&property_get), int (*)(const char *, char *, const char *)>,
              "property_get(key, value, default) returning the length");
static_assert(std::is_same_v<decltype(&property_set), int (*)(const char *, const char *)>,
              "property_set(key, value) returning 0 or a negative value");
