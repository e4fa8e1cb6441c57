// A pair the project does not ship, ISO-8859-1 to UCS-2LE, built from one
// encoding unit, one front end and one icv_add_module line: the engine's
// rules hold for it unchanged, and its module file carries only the
// encodings its front end names.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "generic_iconv.h"
#include "icv_test_support.h"

namespace {

using icvtest::Bytes;
using icvtest::bytes;
using icvtest::hex;

struct Latin1Module {
    void *lib = dlopen(ENGINE_LATIN1_MODULE, RTLD_NOW | RTLD_LOCAL);
    template <typename F>
    F *entry(const char *name) const {
        void *p = lib ? dlsym(lib, name) : nullptr;
        if (p == nullptr) {
            ADD_FAILURE() << ENGINE_LATIN1_MODULE << " lacks " << name;
            std::abort();
        }
        return reinterpret_cast<F *>(p);
    }
};

const Latin1Module &module() {
    static const Latin1Module m;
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
    auto *open = module().entry<decltype(_icv_open)>("_icv_open");
    auto *iconv = module().entry<decltype(_icv_iconv)>("_icv_iconv");
    auto *close = module().entry<decltype(_icv_close)>("_icv_close");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        void *cd = open(nullptr);
        ASSERT_NE(cd, ICV_INVALID_HANDLE);
        const icvtest::Call r =
            icvtest::call([&](char **in, size_t *inleft, char **out,
                              size_t *outleft) { return iconv(cd, in, inleft, out, outleft); },
                          c.in, c.room);
        EXPECT_EQ(r.problem, "");
        EXPECT_EQ(hex(r.out), hex(c.out));
        EXPECT_EQ(r.result, c.err == 0 ? 0u : static_cast<size_t>(-1));
        if (c.err != 0) {
            EXPECT_EQ(r.err, c.err);
        }
        close(cd);
    }
}

// The one-shot rules come with the engine: it stops before a NUL.
TEST(NextPair, OneShotStopsBeforeNul) {
    auto *iconvstr = module().entry<decltype(_icv_iconvstr)>("_icv_iconvstr");
    Bytes in("a\0b", 3);
    char out[8];
    size_t inleft = in.size(), outleft = sizeof out;
    EXPECT_EQ(iconvstr(in.data(), &inleft, out, &outleft, 0), 0u);
    EXPECT_EQ(inleft, 2u);
    EXPECT_EQ(hex(Bytes(out, sizeof out - outleft)), hex(bytes("6100")));
}

TEST(NextPair, ModuleCarriesOnlyItsEncodings) {
    void *lib = module().lib;
    EXPECT_NE(dlsym(lib, "latin1_desc"), nullptr);
    EXPECT_NE(dlsym(lib, "ucs2le_desc"), nullptr);
    for (const char *name : {"cp949_desc", "uhang_uni_tbl", "uni_uhang_tbl"})
        EXPECT_EQ(dlsym(lib, name), nullptr) << name;
}

}  // namespace
