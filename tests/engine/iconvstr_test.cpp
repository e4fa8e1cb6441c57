// One-shot string conversion: NUL ends the string (or is skipped), a
// character cut short at the end is illegal input, and only the two string
// flags reach the private handle.
#include <algorithm>

#include "module_under_test.h"

namespace engine_test {
namespace {

struct StrResult {
    size_t result;
    int err;
    size_t in_left;
    size_t out_left;
    Bytes out;
    bool guard_intact;
};

StrResult one_shot(const Bytes &in, size_t room, int flags) {
    icv_set_module_dir(ICV_BUILD_MODULE_DIR);
    std::vector<char> input(in.begin(), in.end());
    static char no_input[1];
    std::vector<char> area(room + 16, '\x5A');
    size_t inlen = in.size(), outlen = room;
    errno = icvtest::kUntouchedErrno;
    StrResult r;
    r.result = icv_string("UCS-2LE", "MS-CP949", input.empty() ? no_input : input.data(), &inlen,
                          area.data(), &outlen, flags);
    r.err = errno;
    r.in_left = inlen;
    r.out_left = outlen;
    r.out.assign(area.data(), room - outlen);
    r.guard_intact = std::all_of(area.begin() + static_cast<std::ptrdiff_t>(room), area.end(),
                                 [](char ch) { return ch == '\x5A'; });
    return r;
}

struct StrCase {
    const char *what;
    int flags;
    Bytes in;
    size_t room;
    int want_err;  // 0: result 0 and errno 0; else -1 with this errno
    size_t want_in_left;
    Bytes want_out;
};

const StrCase kStrCases[] = {
    {"all input converted", 0, bytes("41 B0A1"), 8, 0, 0, bytes("4100 00AC")},
    {"stops before a NUL, which stays unconsumed", 0, bytes("41 00 42"), 8, 0, 2, ucs2("A")},
    {"a NUL first: nothing converted", 0, bytes("00 41"), 8, 0, 2, ""},
    {"STR_SKIP_NUL drops the NUL and goes on", STR_SKIP_NUL, bytes("41 00 42"), 8, 0, 0,
     ucs2("AB")},
    {"STR_SKIP_NUL on a lone NUL", STR_SKIP_NUL, bytes("00"), 8, 0, 0, ""},
    {"output exactly full before a NUL: E2BIG", 0, bytes("41 00 42"), 2, E2BIG, 2, ucs2("A")},
    {"output exactly full at the end: success", 0, bytes("41"), 2, 0, 0, ucs2("A")},
    {"output full while input remains", 0, bytes("41 B0A1"), 3, E2BIG, 2, ucs2("A")},
    {"cut-short character without STR_REPLACE_ILLEGAL", 0, bytes("41 B0"), 8, EINVAL, 1, ucs2("A")},
    {"cut-short character with STR_REPLACE_ILLEGAL: one ?", STR_REPLACE_ILLEGAL, bytes("41 B0"), 8,
     0, 0, ucs2("A?")},
    {"illegal sequence without STR_REPLACE_ILLEGAL", 0, bytes("B0 20 41"), 8, EILSEQ, 3, ""},
    {"illegal sequence with STR_REPLACE_ILLEGAL", STR_REPLACE_ILLEGAL, bytes("B0 20 41"), 8, 0, 0,
     ucs2("?A")},
    {"unmapped pair with STR_REPLACE_ILLEGAL", STR_REPLACE_ILLEGAL, bytes("80 41"), 8, 0, 0,
     ucs2("?")},
    {"both string flags together", STR_SKIP_NUL | STR_REPLACE_ILLEGAL, bytes("00 B0 20 00 41 C0"),
     16, 0, 0, ucs2("?A?")},
    {"DISCARD_ILLEGAL does not reach the handle", DISCARD_ILLEGAL | STR_REPLACE_ILLEGAL,
     bytes("B0 20"), 8, 0, 0, ucs2("?")},
    {"HEX_ILLEGAL does not reach the handle", HEX_ILLEGAL, bytes("B0 20"), 64, EILSEQ, 2, ""},
    {"UNHEX_ILLEGAL does not reach the handle", UNHEX_ILLEGAL, "IL--41", 16, 0, 0, ucs2("IL--41")},
    {"every other bit ignored", -1, bytes("B0 20 00 41"), 16, 0, 0, ucs2("?A")},
    {"input count 0", 0, "", 8, 0, 0, ""},
};

TEST(OneShot, Cases) {
    for (const StrCase &k : kStrCases) {
        SCOPED_TRACE(k.what);
        const StrResult r = one_shot(k.in, k.room, k.flags);
        EXPECT_EQ(hex(r.out), hex(k.want_out));
        EXPECT_EQ(r.in_left, k.want_in_left);
        EXPECT_EQ(r.out_left, k.room - k.want_out.size());
        EXPECT_TRUE(r.guard_intact) << "written beyond the output room";
        expect_outcome(r.result, r.err, k.want_err);
    }
}

TEST(OneShot, NullInput) {
    icv_set_module_dir(ICV_BUILD_MODULE_DIR);
    char out[8];
    size_t inlen = 5, outlen = sizeof out;
    EXPECT_EQ(icv_string("UCS-2LE", "MS-CP949", nullptr, &inlen, out, &outlen, 0), 0u);
    EXPECT_EQ(inlen, 5u);
    EXPECT_EQ(outlen, sizeof out);
}

}  // namespace
}  // namespace engine_test
