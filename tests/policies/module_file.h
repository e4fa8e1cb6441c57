/* The module files of this area, driven through their exported entry points
 * as a host drives them. */
#ifndef POLICIES_MODULE_FILE_H
#define POLICIES_MODULE_FILE_H

#include <errno.h>
#include <gtest/gtest.h>

#include <cstddef>

#include "generic_iconv.h"
#include "icv_module_file.h"
#include "icv_test_support.h"

namespace policies {

using icvtest::ModuleFile;

/* Test modules: CP949 to a UCS-2LE without Hangul syllables and "~", each
 * pointed at a different transliteration library. */
inline const ModuleFile &translit_module() {
    static const ModuleFile m(POLICIES_MODULE_TRANSLIT);
    return m;
}
inline const ModuleFile &nosym_module() {
    static const ModuleFile m(POLICIES_MODULE_NOSYM);
    return m;
}
inline const ModuleFile &missing_module() {
    static const ModuleFile m(POLICIES_MODULE_MISSING);
    return m;
}
/* The real pair, MS-CP949 to UCS-2LE. */
inline const ModuleFile &real_module() {
    static const ModuleFile m(POLICIES_REAL_MODULE);
    return m;
}

using icvtest::Bytes;
using icvtest::Call;
using icvtest::Handle;
using icvtest::kFailed;
using icvtest::library_loaded;
using icvtest::ucs2;

/* One call on the handle, through the shared driver, which checks that
 * pointers and counts moved together and nothing past the room was written. */
inline Call convert(const Handle &h, const Bytes &input, size_t room) {
    Call c = h.call(input, room);
    EXPECT_EQ(c.problem, "") << "input " << icvtest::hex(input) << ", room " << room;
    return c;
}

}  // namespace policies

#endif
