// Android system properties. On a device this is libcutils; on a Linux host a
// small file-backed store with the same calls (platform/properties_host.cpp).
#pragma once

// BRENVOD_ANDROID_PROPERTIES lets a Linux host compile the daemon against
// libcutils' header too, so the device build is checked on every build.
#if defined(__ANDROID__) || defined(BRENVOD_ANDROID_PROPERTIES)
#include <cutils/properties.h>
#else
#define PROPERTY_KEY_MAX 32
#define PROPERTY_VALUE_MAX 92

// Copies the value (or default_value when unset or empty) into value, which
// holds PROPERTY_VALUE_MAX bytes; returns the length copied.
int property_get(const char *key, char *value, const char *default_value);
// Returns 0, or a negative value on failure.
int property_set(const char *key, const char *value);

// Folder of the host store: one file per property, named after it.
extern const char *property_store_dir;
#endif
