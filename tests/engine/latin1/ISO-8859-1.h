/* ISO-8859-1 (Latin-1): one byte per character, each byte its own Unicode
 * value. A test-only encoding that shows what a new pair costs. */
#ifndef ISO_8859_1_H
#define ISO_8859_1_H

#include "generic_iconv.h"

extern "C" const encoding_desc latin1_desc;

#endif
