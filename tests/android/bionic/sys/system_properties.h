// Stand-in for the two limits libcutils' header takes from the device's C
// library, with the device's values, so the header compiles on a Linux host.
#pragma once

#define PROP_NAME_MAX 32
#define PROP_VALUE_MAX 92
