/* MS-CP949: the descriptor and the mapping tables that a module file linking
 * this encoding exports, and the rule of the user-defined rows, which the
 * fast run's lookup grid shares. */
#ifndef MS_CP949_H
#define MS_CP949_H

#include "generic_iconv.h"

extern "C" {

extern const encoding_desc cp949_desc;

/* A mapping pair: uhang_uni_tbl holds {code, unicode} sorted by code,
 * uni_uhang_tbl holds {unicode, code} sorted by Unicode value. */
typedef struct cp949_pair {
    uint32_t from;
    uint32_t to;
} cp949_pair;

#define CP949_TABLE_SIZE 17046
extern const cp949_pair uhang_uni_tbl[CP949_TABLE_SIZE];
extern const cp949_pair uni_uhang_tbl[CP949_TABLE_SIZE];
}

/* The user-defined rows 0xC9 and 0xFE (trails 0xA1..0xFE) map by rule onto
 * the private-use values U+F700..U+F7BB, in code order. */
constexpr bool cp949_is_user_row(unsigned lead) {
    return lead == 0xC9 || lead == 0xFE;
}
constexpr uint32_t cp949_user_row_unicode(unsigned lead, unsigned trail) {
    return (lead == 0xC9 ? 0xF700u : 0xF75Eu) + (trail - 0xA1);
}

#endif
