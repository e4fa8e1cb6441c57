/* The parts of glibc's converter interface the adapter relies on, pinned at
 * build time. glibc promises no stable layout for these records, so every
 * size and offset used is checked against what the adapter was written and
 * tested for (x86-64, glibc 2.36); a build for anything else stops here. */
#ifndef ICV_GCONV_ABI_H
#define ICV_GCONV_ABI_H

#include <gconv.h>
#include <stddef.h>
#include <stdint.h>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "UCS-2 and INTERNAL are taken as little-endian host order");
static_assert(sizeof(void *) == 8, "layouts below are those of a 64-bit build");

/* Overridable only to show that a mismatch stops the build. */
#ifndef ICV_GCONV_STEP_SIZE
#define ICV_GCONV_STEP_SIZE 104
#endif

static_assert(sizeof(__gconv_step) == ICV_GCONV_STEP_SIZE, "glibc's __gconv_step changed");
static_assert(offsetof(__gconv_step, __shlib_handle) == 0);
static_assert(offsetof(__gconv_step, __modname) == 8);
static_assert(offsetof(__gconv_step, __from_name) == 24);
static_assert(offsetof(__gconv_step, __to_name) == 32);
static_assert(offsetof(__gconv_step, __fct) == 40);
static_assert(offsetof(__gconv_step, __btowc_fct) == 48);
static_assert(offsetof(__gconv_step, __min_needed_from) == 72);
static_assert(offsetof(__gconv_step, __max_needed_from) == 76);
static_assert(offsetof(__gconv_step, __min_needed_to) == 80);
static_assert(offsetof(__gconv_step, __max_needed_to) == 84);
static_assert(offsetof(__gconv_step, __stateful) == 88);
static_assert(offsetof(__gconv_step, __data) == 96);

static_assert(sizeof(__gconv_step_data) == 48);
static_assert(offsetof(__gconv_step_data, __outbuf) == 0);
static_assert(offsetof(__gconv_step_data, __outbufend) == 8);
static_assert(offsetof(__gconv_step_data, __flags) == 16);
static_assert(offsetof(__gconv_step_data, __invocation_counter) == 20);
static_assert(offsetof(__gconv_step_data, __statep) == 32);
static_assert(sizeof(__mbstate_t) == 8);

static_assert(__GCONV_OK == 0 && __GCONV_NOCONV == 1 && __GCONV_NOMEM == 3 &&
              __GCONV_EMPTY_INPUT == 4 && __GCONV_FULL_OUTPUT == 5 && __GCONV_ILLEGAL_INPUT == 6 &&
              __GCONV_INCOMPLETE_INPUT == 7);
static_assert(__GCONV_IS_LAST == 1 && __GCONV_IGNORE_ERRORS == 2 && __GCONV_TRANSLIT == 8);

/* Whether the running C library is one the adapter was tested with
 * (ICV_GCONV_GLIBC_VERSIONS, a space-separated list fixed at build time). */
bool running_glibc_tested();

/* Writes one line to standard error saying why the adapter refuses to run. */
void report_untested_glibc();

#endif
