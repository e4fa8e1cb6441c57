/*
 * Public interface of the generic iconv conversion modules.
 *
 * A module file (named "FROM%TO.so") exports the six host entry points
 * declared at the bottom and the three engine entry points, besides the
 * descriptors and tables of its encodings (declared by each encoding's own
 * header). A host loads the file with the dynamic loader and drives it only
 * through the entry points; the records below are public so that hosts and
 * tools can look at a handle's state.
 *
 * Threads: a handle is used by one thread at a time; different handles may
 * be used from different threads at once. Nothing in a module is global and
 * mutable.
 */
#ifndef GENERIC_ICONV_H
#define GENERIC_ICONV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Behaviour bits of a handle's flags word. Within the illegal-input group
 * (DISCARD_ILLEGAL, STR_REPLACE_ILLEGAL, HEX_ILLEGAL) and the non-identical
 * group (DISCARD_NON_ID, HEX_NON_ID, TRANSLIT_NON_ID) the first set bit in
 * that order decides alone. Other bits are stored and never tested. */
enum {
    STR_SKIP_NUL = 0x0001,        /* one-shot: drop NUL and go on (else stop before it) */
    STR_REPLACE_ILLEGAL = 0x0002, /* illegal input becomes the replacement "?" */
    DISCARD_ILLEGAL = 0x0100,     /* illegal input is dropped */
    HEX_ILLEGAL = 0x0200,         /* each illegal byte becomes "IL--" + two hex digits */
    UNHEX_ILLEGAL = 0x0400,       /* "IL--XX" in the input becomes the byte XX */
    DISCARD_NON_ID = 0x0800,      /* unrepresentable characters are dropped (still counted) */
    HEX_NON_ID = 0x1000,          /* their source bytes become "NI--" + two hex digits */
    UNHEX_NON_ID = 0x2000,        /* "NI--XX" in the input becomes the byte XX */
    TRANSLIT_NON_ID = 0x4000      /* offer them to the transliteration library */
};

/* Requests of _icv_iconvctl. */
enum {
    CTL_GET_FLAGS = 1,    /* *arg = whole flags word */
    CTL_GET_DISCARD = 2,  /* *arg = 1 if DISCARD_ILLEGAL or DISCARD_NON_ID is set */
    CTL_GET_TRANSLIT = 3, /* *arg = 1 if TRANSLIT_NON_ID is set */
    CTL_SET_FLAGS = 4,    /* flags = *arg, all 32 bits */
    CTL_SET_DISCARD = 5,  /* *arg != 0 sets both discard bits, 0 clears them */
    CTL_SET_TRANSLIT = 6, /* *arg != 0 sets TRANSLIT_NON_ID, 0 clears it */
    CTL_IS_TRIVIAL = 7    /* *arg = is_trivial (always 0) */
};

/* The value 0 is NUL in every encoding; this one means "bytes consumed, no
 * character" (a byte-order mark, for instance). */
#define GENERIC_NO_CHARACTER 0xFFFFFFFFu

struct generic_iconv_state;

/* Hexadecimal digit value of a source internal code: 0..15, or exactly -1. */
typedef int (*hex_to_int_fn)(uint32_t code);

/* Creates (*place null) or resets in place (*place set) the encoding's private
 * data. Returns > 0 on success; <= 0 with errno set (ENOMEM) on failure, in
 * which case *place stays as it was. Resetting allocates nothing and cannot
 * fail. */
typedef int (*init_udata_fn)(void **place);

/* An encoding's private data takes at most this many bytes, aligned for any
 * type: a one-shot conversion keeps it in the call, in a zero-filled block
 * that init_udata resets in place. */
#define GENERIC_UDATA_MAX 16

/* Reads one character from in[0..left) (left is never 0; st->err is 0 on
 * entry).
 *  success:        returns the bytes it occupies (>= 1), stores the internal
 *                  code (GENERIC_NO_CHARACTER to skip the bytes);
 *  truncated:      st->err = EINVAL, returns 0, stores nothing;
 *  illegal:        st->err = EILSEQ, returns the length of the illegal
 *                  sequence (>= 1), stores nothing.
 * Reading the same bytes twice gives the same result. */
typedef int (*read_char_fn)(struct generic_iconv_state *st, const unsigned char *in, uint64_t left,
                            uint32_t *inc);

/* Writes one internal code at out (room bytes free). Returns the bytes
 * written (>= 1); when room is too small writes nothing, sets st->err = E2BIG
 * and returns 0. Lack of room is the only failure. */
typedef int (*output_char_fn)(struct generic_iconv_state *st, uint32_t inc, unsigned char *out,
                              uint64_t room);

/* Internal code to UCS-4: stores the value(s) and their length in bytes (4
 * per value), returns > 0. Returns <= 0 and stores nothing when the code is
 * no character of the encoding (the engine then treats its bytes as illegal
 * input). */
typedef int (*inc_to_ucs4_fn)(uint32_t *ucs4, uint64_t *ucs4_len, uint32_t inc);

/* UCS-4 to internal code: ucs4_len is the bytes available at ucs4 (4 per
 * value). Returns the bytes of internal codes stored (4 per code), or 0 when
 * the value cannot be represented (a non-identical conversion). Prefix
 * characters "I", "L", "N", "-" and the digits "0-9A-F" always give 4. */
typedef int (*ucs4_to_inc_fn)(uint32_t *inc, const uint32_t *ucs4, uint64_t ucs4_len);

/* One constant record per encoding. A null operation slot means the
 * encoding lacks that operation. */
typedef struct encoding_desc {
    const uint32_t *non_id_chars;   /* replacement text ("?"), UCS-4 values */
    uint64_t non_id_chars_len;      /* its length in bytes */
    const uint32_t *non_id_prefix;  /* "NI--" as internal codes of this encoding */
    uint64_t non_id_prefix_len;     /* 16 */
    const uint32_t *illegal_prefix; /* "IL--" as internal codes of this encoding */
    uint64_t illegal_prefix_len;    /* 16 */
    hex_to_int_fn hex_to_int;
    init_udata_fn init_udata;
    read_char_fn read_char;
    output_char_fn output_char;
    inc_to_ucs4_fn inc_to_ucs4;
    ucs4_to_inc_fn ucs4_to_inc;
    /* Kept null: they hold the record's layout for hosts that know it. */
    void (*reserved[5])(void);
} encoding_desc;

/* The transliteration library's "transliterate": offered the UCS-4 values of
 * a character the target cannot represent (ucs4_len bytes). Returns 0 to
 * refuse; otherwise stores at result up to GENERIC_TRANSLIT_MAX values and
 * their length in bytes at *result_len (0 drops the character). */
typedef int (*translit_func)(uint32_t *result, uint64_t *result_len, const uint32_t *ucs4,
                             uint64_t ucs4_len);

/* Capacity of the transliteration result area, in UCS-4 values. */
#define GENERIC_TRANSLIT_MAX 8

/* Characters of an escape: four prefix characters and two digits. */
#define GENERIC_ESCAPE_LEN 6

/* The per-handle record; the handle is its address. */
typedef struct generic_iconv_state {
    int32_t err;           /* 0, EILSEQ, EINVAL or E2BIG of the step in progress */
    uint32_t flags;        /* behaviour bits */
    uint64_t non_id_count; /* last call's non-identical conversions, in source bytes */
    int32_t is_trivial;    /* reported by CTL_IS_TRIVIAL; always 0 */
    const encoding_desc *from_enc;
    const encoding_desc *to_enc;
    translit_func translit_fn; /* null when the library or its symbol is missing */
    void *from_enc_udata;
    void *to_enc_udata;
    void *translit_lib;                   /* dynamic loader handle, or null */
    int32_t via_iconvstr;                 /* 1 while serving a one-shot conversion */
    uint32_t pending[GENERIC_ESCAPE_LEN]; /* source codes of an escape begun, not finished */
    uint64_t pending_count;               /* 0..5 between calls */
} generic_iconv_state;

/* The handle returned when a handle cannot be opened (all bits one). */
#define ICV_INVALID_HANDLE ((void *)-1)

/* Host entry points. Handles are generic_iconv_state addresses. */

/* Opens a handle (the argument is not used). Returns ICV_INVALID_HANDLE with
 * errno ENOMEM when memory runs out. */
void *_icv_open(const char *unused);

/* As _icv_open, then stores flags, all 32 bits unchecked; with
 * TRANSLIT_NON_ID it loads the transliteration library (missing is no
 * error). */
void *_icv_open_attr(int flags, void *unused);

/* Converts like iconv(3): moves *inbuf and *inbytesleft past every consumed
 * character and *outbuf and *outbytesleft past every written byte, all or
 * nothing per character. Returns the count of non-identical conversions (in
 * source bytes), or (size_t)-1 with errno E2BIG (output full), EINVAL (input
 * ends inside a character), EILSEQ (illegal input) or EBADF (null or invalid
 * handle); on every stop *inbuf is at the first byte not consumed. With
 * input, inbytesleft and outbytesleft must not be null, nor outbuf and
 * *outbuf while input is left: a failed assertion says which. A null inbuf
 * or *inbuf is a reset, which writes held escape characters when given an
 * output buffer (and then needs outbytesleft). The room past what a call
 * reports written may have been used, and holds nothing to read. */
size_t _icv_iconv(void *cd, char **inbuf, size_t *inbytesleft, char **outbuf, size_t *outbytesleft);

/* Converts one whole string on a private handle (flags: STR_SKIP_NUL and
 * STR_REPLACE_ILLEGAL only). The pointers are taken by value; *inlen and
 * *outlen are updated in place. No terminator is written. The handle lives
 * in the call: nothing is allocated, so ENOMEM never happens. inlen and
 * outlen must not be null (asserted). As with _icv_iconv, the room past
 * what it reports written holds nothing to read. */
size_t _icv_iconvstr(char *inarray, size_t *inlen, char *outarray, size_t *outlen, int flags);

/* Answers a CTL_ request; arg is the address of an int. Returns 0, or -1
 * with errno ENOTSUP (unknown request), EBADF (null or invalid cd), EINVAL
 * (null arg). */
int _icv_iconvctl(void *cd, int request, void *arg);

/* Releases a handle; held escape characters are dropped. A null or invalid
 * handle sets errno EBADF. */
void _icv_close(void *cd);

/* Engine entry points, shared by every module's front-end. */

/* For a record with from_enc/to_enc set and null private data: creates both
 * encodings' private data. Returns 1, or 0 with errno set (the record then
 * still owns what was created). The transliteration library is loaded later,
 * when the handle's flags first ask for TRANSLIT_NON_ID (_icv_open_attr,
 * CTL_SET_FLAGS, CTL_SET_TRANSLIT); a handle that never asks never calls the
 * loader. */
int _generic_iconv_open(generic_iconv_state *st);

/* The conversion behind _icv_iconv, same contract. */
size_t _generic_iconv(generic_iconv_state *st, char **inbuf, size_t *inbytesleft, char **outbuf,
                      size_t *outbytesleft);

/* Releases what the record owns (private data, library), not the record. */
void _generic_iconv_close(generic_iconv_state *st);

#ifdef __cplusplus
}
#endif

#endif
