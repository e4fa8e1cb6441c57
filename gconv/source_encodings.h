/* The sources of the conversions to MS-CP949: UCS-2 and glibc's INTERNAL
 * (UCS-4 in host byte order). Both read like the reverse module's UCS-2LE,
 * and under kStopAtNonIdentical report a character MS-CP949 lacks as
 * illegal input. */
#ifndef ICV_GCONV_SOURCE_ENCODINGS_H
#define ICV_GCONV_SOURCE_ENCODINGS_H

#include "generic_iconv.h"

/* UCS-2LE exactly as ucs2le_desc reads it. */
extern const encoding_desc ucs2le_reader_desc;

/* One UCS-4 value per four bytes; values above U+10FFFF and surrogates are
 * illegal input, four bytes each. */
extern const encoding_desc internal_reader_desc;

#endif
