// A pair the project does not ship, ISO-8859-1 to UCS-2LE, built from one
// encoding unit, one front end and one icv_add_module line: the engine's
// rules hold for it unchanged, and its module file carries only the
// encodings its front end names.
#include <errno.h>
#include <gtest/gtest.h>

#include "generic_iconv.h"
#include "icv_module_file.h"
#include "icv_test_support.h"

namespace {

using icvtest::Bytes;
using icvtest::bytes;
using icvtest::hex;

const icvtest::ModuleFile &module() {
    static const icvtest::ModuleFile m(ENGINE_LATIN1_MODULE);
    return m;
}

struct Case {
    const char *name;
    Bytes in;
    size_t room;
    Bytes out;
    int err;  // 0: the call succeeds
};

TEST(NextPair, ConvertsThroughTheEngine) {
    const Case cases[] = {
        {.name = "Latin-1 letters",
         .in = "caf\xE9",
         .room = 16,
         .out = bytes("6300 6100 6600 E900"),
         .err = 0},
        {.name = "NUL and the last byte",
         .in = Bytes("\xFF\0A", 3),
         .room = 16,
         .out = bytes("FF00 0000 4100"),
         .err = 0},
        {.name = "room for one character and a half",
         .in = "ab",
         .room = 3,
         .out = bytes("6100"),
         .err = E2BIG},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const icvtest::Handle h(module(), icvtest::Handle::kPlainOpen);
        ASSERT_TRUE(h.open());
        const icvtest::Call r = h.call(c.in, c.room);
        EXPECT_EQ(r.problem, "");
        EXPECT_EQ(hex(r.out), hex(c.out));
        EXPECT_EQ(r.result, c.err == 0 ? 0u : icvtest::kFailed);
        if (c.err != 0) {
            EXPECT_EQ(r.err, c.err);
        }
    }
}

// The one-shot rules come with the engine: it stops before a NUL.
TEST(NextPair, OneShotStopsBeforeNul) {
    const icvtest::Call r =
        icvtest::one_shot(icvtest::iconvstr_fn(module(), 0), Bytes("a\0b", 3), 8);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.result, 0u);
    EXPECT_EQ(r.in_left, 2u);
    EXPECT_EQ(hex(r.out), hex(bytes("6100")));
}

TEST(NextPair, ModuleCarriesOnlyItsEncodings) {
    EXPECT_NE(module().symbol("latin1_desc"), nullptr);
    EXPECT_NE(module().symbol("ucs2le_desc"), nullptr);
    for (const char *name : {"cp949_desc", "uhang_uni_tbl", "uni_uhang_tbl"})
        EXPECT_EQ(module().symbol(name), nullptr) << name;
}

}  // namespace
