/* The engine's internal steps, shared by its units. Nothing here is
 * exported. */
#ifndef ENGINE_INTERNAL_H
#define ENGINE_INTERNAL_H

#include <stddef.h>
#include <stdint.h>

#include "fast_run.h"
#include "generic_iconv.h"
#include "shared_literals.h"  // escapes the engine writes are built from its own copy

/* Target codes built for one source character before they are written. */
constexpr size_t kMaxOutputCodes = 128;

/* UCS-4 values one source character may yield. */
constexpr size_t kMaxUcs4Values = GENERIC_TRANSLIT_MAX;

/* Neither null nor the invalid handle (all bits one), which an unchecked
 * failed open passes on: one comparison, since both are 0 after adding 1. */
inline bool is_open_handle(const void *cd) {
    return reinterpret_cast<uintptr_t>(cd) + 1 > 1;
}

/* Either bit makes every character start with an escape-restore attempt. */
constexpr uint32_t kUnhexFlags = UNHEX_ILLEGAL | UNHEX_NON_ID;

/* The write step: writes codes[0..count) through the target, all or nothing.
 * Returns true and moves *out and *outleft past the bytes; or returns false,
 * leaves both untouched and st->err = E2BIG. */
bool write_codes(generic_iconv_state *st, const uint32_t *codes, size_t count, char **out,
                 size_t *outleft);

/* Builds the escape group of bytes[0..n) with prefix into codes; returns the
 * number of codes (6 per byte). */
size_t replace_with_hex_string(const uint32_t *prefix, const unsigned char *bytes, size_t n,
                               const encoding_desc *to, uint32_t *codes);

/* Converts source internal codes into target codes; returns the count. */
size_t incs_to_incs(const generic_iconv_state *st, const uint32_t *incs, size_t n, uint32_t *codes);

/* Outcome of the illegal-input policy: codes to write and bytes to consume,
 * or a stop with st->err set. */
bool apply_illegal_policy(generic_iconv_state *st, const unsigned char *start, size_t len,
                          uint32_t *codes, size_t *count);

/* Output codes for a character the target cannot represent (never stops).
 * The caller counts the character once its codes are written. */
size_t apply_non_identical_policy(const generic_iconv_state *st, const unsigned char *start,
                                  size_t len, const uint32_t *ucs4, uint64_t ucs4_len,
                                  uint32_t *codes);

enum restore_result {
    RESTORE_NONE,     /* no escape starts here: convert the character as usual */
    RESTORE_PROGRESS, /* a byte was restored or held codes were written: next step */
    RESTORE_HELD,     /* input used up inside a possible escape: codes held */
    RESTORE_STOP      /* st->err set: E2BIG (held codes did not fit) or EINVAL (cut short) */
};

/* The escape-restore attempt at the start of a character; also writes codes
 * still held when no restoring bit is set any more. */
restore_result restore_escape(generic_iconv_state *st, char **in, size_t *inleft, char **out,
                              size_t *outleft);

/* Storage for an encoding's private data outside the heap. */
struct udata_block {
    alignas(max_align_t) unsigned char bytes[GENERIC_UDATA_MAX];
};

/* The engine's half of opening for a record that lives in a call: the
 * private data go into the zero-filled blocks given, which init_udata resets
 * in place. Allocates nothing, cannot fail, and leaves nothing to release. */
void generic_iconv_open_in_place(generic_iconv_state *st, udata_block *from, udata_block *to);

/* A call without input: writes held codes when given an output buffer, then
 * clears err and reinitialises both encodings. */
size_t generic_iconv_reset(generic_iconv_state *st, char **outbuf, size_t *outbytesleft);

/* _generic_iconv with the given fast run (null: every character through the
 * per-character step, the plain engine that fast runs are checked against). */
size_t generic_iconv_with(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                          size_t *outbytesleft, fast_run_fn fast_run);

/* Loads the transliteration library and its function; missing is no error
 * and leaves errno alone. */
void load_translit_library(generic_iconv_state *st);

#endif
