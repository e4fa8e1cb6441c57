/* The replacement text and the escape prefixes, as UCS-4 values without
 * terminator. Each unit that includes this carries its own copy, so that no
 * encoding depends on the engine's data or on another encoding's. */
#ifndef SHARED_LITERALS_H
#define SHARED_LITERALS_H

#include <stdint.h>

namespace {

constexpr uint32_t GENERIC_UCS4_NON_ID_CHARS[] = {0x3F};                             /* "?" */
constexpr uint32_t GENERIC_NON_ID_UCS4_REPLACE_PREFIX[] = {0x4E, 0x49, 0x2D, 0x2D};  /* "NI--" */
constexpr uint32_t GENERIC_ILLEGAL_UCS4_REPLACE_PREFIX[] = {0x49, 0x4C, 0x2D, 0x2D}; /* "IL--" */

}  // namespace

#endif
