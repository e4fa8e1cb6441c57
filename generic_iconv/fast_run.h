/* A fast run: a loop specialised for one pair of encodings that converts the
 * plain characters of a stretch of input in one go.
 *
 * Contract: called with input and output room left and no codes held. It
 * converts characters from *in for as long as each one is ordinary (read
 * without error, mapped both ways, none of the handle's careful codes below)
 * and fits whole into the room, and stops before the first that is not or
 * does not. It then moves *in, *inleft, *out and *outleft past what it converted,
 * exactly as the per-character loop would have, and leaves everything else
 * as that loop would (the target's private data included), except that it
 * may store into the room past what it reports (whole windows at a time).
 * It never fails and never touches err: whatever it leaves is the careful
 * loop's to handle. */
#ifndef FAST_RUN_H
#define FAST_RUN_H

#include <stddef.h>
#include <stdint.h>

#include "generic_iconv.h"

typedef void (*fast_run_fn)(generic_iconv_state *st, char **in, size_t *inleft, char **out,
                            size_t *outleft);

/* A whole short input of a one-shot conversion at once, without the record
 * that the usual way sets up.
 *
 * Contract: when each of the inleft bytes at in belongs to an ordinary
 * character (as for a fast run), none of them is NUL, and all of them fit
 * into the outleft bytes at out, it writes them there and returns the bytes
 * written. Otherwise it returns 0 and writes nothing: the one-shot call
 * then takes the usual way. It reads no byte past inleft. */
typedef size_t (*fast_one_shot_fn)(const char *in, size_t inleft, char *out, size_t outleft);

/* A whole short input of a call on a handle at once, past the engine's loop.
 *
 * Contract: called as a fast run is, on a handle of its pair with no codes
 * held. When each of the inleft bytes at in belongs to an ordinary
 * character (as for a fast run) and all of them fit into the outleft bytes
 * at out, it writes them there, leaves the target's private data as the
 * fast run would, and returns the bytes written. Otherwise it returns 0 and
 * changes nothing: the call then takes the engine's loop. It reads no byte
 * past inleft. */
typedef size_t (*fast_short_fn)(generic_iconv_state *st, const char *in, size_t inleft, char *out,
                                size_t outleft);

/* The escape prefixes restored under the handle's current flags, or null.
 * The escape-restore step and careful_codes_of both ask these. */
inline const uint32_t *restored_illegal_prefix(const generic_iconv_state *st) {
    return (st->flags & UNHEX_ILLEGAL) ? st->from_enc->illegal_prefix : NULL;
}
inline const uint32_t *restored_non_id_prefix(const generic_iconv_state *st) {
    return (st->flags & UNHEX_NON_ID) ? st->from_enc->non_id_prefix : NULL;
}

/* Source internal codes that must take the per-character step on this handle
 * under its current flags: the first characters of the escapes being
 * restored, and NUL in a one-shot conversion (which stops or skips there).
 * Unused places hold GENERIC_NO_CHARACTER. */
struct careful_codes {
    uint32_t code[3];
};

inline careful_codes careful_codes_of(const generic_iconv_state *st) {
    const uint32_t *illegal = restored_illegal_prefix(st);
    const uint32_t *non_id = restored_non_id_prefix(st);
    return {{illegal != NULL ? illegal[0] : GENERIC_NO_CHARACTER,
             non_id != NULL ? non_id[0] : GENERIC_NO_CHARACTER,
             st->via_iconvstr ? 0 : GENERIC_NO_CHARACTER}};
}

#endif
