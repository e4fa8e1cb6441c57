/* What every unit linked into a module file shares: the export attribute and
 * an assertion that stays on in every build type. */
#ifndef MODULE_SUPPORT_H
#define MODULE_SUPPORT_H

/* The C library declares its assertion reporter only without NDEBUG. */
#pragma push_macro("NDEBUG")
#undef NDEBUG
#include <assert.h>
#pragma pop_macro("NDEBUG")

/* Names a host may look up; everything else stays hidden. */
#define ICV_EXPORT extern "C" __attribute__((visibility("default")))

/* Reports the expression, the source unit and the function through the C
 * library's assertion facility, whatever NDEBUG says. */
#define ICV_ASSERT(expr) ((expr) ? (void)0 : __assert_fail(#expr, __FILE__, __LINE__, __func__))

#endif
