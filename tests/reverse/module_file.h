/* The two module files of the CP949 pair, loaded the way a host loads them,
 * and the conversions the tests drive through them. */
#ifndef REVERSE_MODULE_FILE_H
#define REVERSE_MODULE_FILE_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "MS-CP949.h"
#include "generic_iconv.h"
#include "icv_module_file.h"
#include "icv_test_support.h"

#if !defined(ICV_TEST_MODULE_DIR) || !defined(ICV_TEST_TRANSLIT_MODULE)
#error "ICV_TEST_MODULE_DIR and ICV_TEST_TRANSLIT_MODULE must name the built module files"
#endif

using icvtest::Bytes;
using icvtest::kFailed;
using icvtest::ModuleFile;

/* UCS-2LE to MS-CP949, the module under test, and its opposite number. */
inline const ModuleFile &reverse_module() {
    static const ModuleFile m(ICV_TEST_MODULE_DIR "/UCS-2LE%MS-CP949.so");
    return m;
}
inline const ModuleFile &forward_module() {
    static const ModuleFile m(ICV_TEST_MODULE_DIR "/MS-CP949%UCS-2LE.so");
    return m;
}

/* The code page's pairs, as the forward module file carries them. */
inline const cp949_pair *forward_table() {
    static const auto *table =
        static_cast<const cp949_pair *>(forward_module().symbol("uhang_uni_tbl"));
    if (table == nullptr) std::abort();
    return table;
}

/* The module under test built to load the test transliteration library. */
inline const ModuleFile &translit_module() {
    static const ModuleFile m(ICV_TEST_TRANSLIT_MODULE);
    return m;
}

/* One call on a fresh handle opened with flags, into an output area of
 * exactly room bytes. */
inline icvtest::Call convert_once(const ModuleFile &m, int flags, const Bytes &in, size_t room) {
    const icvtest::Handle h(m, flags);
    if (!h.open()) std::abort();
    icvtest::Call c = h.call(in, room);
    EXPECT_EQ(c.problem, "") << "input " << icvtest::hex(in) << ", room " << room;
    return c;
}

/* A whole conversion on a fresh handle fed in chunks that end at the given
 * offsets, as a caller reading a stream does (input a call leaves
 * unconsumed with EINVAL goes again at the front of the next chunk), ended
 * by a reset with an output buffer, which writes the start of an escape
 * still held at the end. */
inline icvtest::Conversion convert_whole(const ModuleFile &m, int flags, const Bytes &in,
                                         const std::vector<size_t> &cuts = {}) {
    const icvtest::Handle h(m, flags);
    if (!h.open()) std::abort();
    icvtest::Feed feed;
    size_t from = 0;
    for (size_t cut : cuts) {
        feed.chunks.push_back(cut - from);
        from = cut;
    }
    return h.convert(in, feed);
}

/* Whether a whole conversion took all of its input without a stop. */
inline bool converted_all(const icvtest::Conversion &c, const Bytes &in) {
    return c.problem.empty() && c.end_err == 0 && c.consumed == in.size();
}

using icvtest::hex;
using icvtest::ucs2;
using icvtest::ucs2_units;

#endif
