// On a device the property calls are libcutils' own; nothing to add here but
// the check that our callers compile against its header.
#include "platform/properties.h"
