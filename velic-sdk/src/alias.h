// Exports a second name for an existing function. On ELF both names are the
// same symbol; elsewhere a forwarding function stands in.
#pragma once

#include "velic.h"

#if defined(__GNUC__) && !defined(_WIN32)
#define D_ALIAS(ret, name, params, target, args) \
    D_API ret name params __attribute__((alias(#target)));
#else
#define D_ALIAS(ret, name, params, target, args) \
    D_API ret name params { return target args; }
#endif
