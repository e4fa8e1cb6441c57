// Flags set at open (_icv_open_attr) and read or changed by control
// requests (_icv_iconvctl).
#include <climits>

#include "module_under_test.h"

namespace engine_test {
namespace {

constexpr int kUnchanged = 4242;  // what arg holds before the request

struct CtlCase {
    const char *what;
    int open_flags;
    int request;
    int arg;          // the value passed in
    int want_result;  // 0, or -1 with ENOTSUP
    int want_arg;     // what arg holds afterwards
    int want_flags;   // the word afterwards
};

const CtlCase kCtlCases[] = {
    {"fresh handle: flags 0", 0, CTL_GET_FLAGS, kUnchanged, 0, 0, 0},
    {"fresh handle: no discard bit", 0, CTL_GET_DISCARD, kUnchanged, 0, 0, 0},
    {"fresh handle: no transliteration bit", 0, CTL_GET_TRANSLIT, kUnchanged, 0, 0, 0},
    {"never trivial", 0, CTL_IS_TRIVIAL, kUnchanged, 0, 0, 0},
    {"never trivial, whatever the flags", -1, CTL_IS_TRIVIAL, kUnchanged, 0, 0, -1},
    {"flags from open", 0x0300, CTL_GET_FLAGS, kUnchanged, 0, 0x0300, 0x0300},
    {"DISCARD_ILLEGAL is a discard bit", 0x0300, CTL_GET_DISCARD, kUnchanged, 0, 1, 0x0300},
    {"DISCARD_NON_ID is a discard bit", 0x0800, CTL_GET_DISCARD, kUnchanged, 0, 1, 0x0800},
    {"no transliteration bit in 0x0300", 0x0300, CTL_GET_TRANSLIT, kUnchanged, 0, 0, 0x0300},
    {"TRANSLIT_NON_ID", 0x4000, CTL_GET_TRANSLIT, kUnchanged, 0, 1, 0x4000},
    {"all 32 bits stored at open", -1, CTL_GET_FLAGS, kUnchanged, 0, -1, -1},
    {"undefined bits stored at open", 0x12340000, CTL_GET_FLAGS, kUnchanged, 0, 0x12340000,
     0x12340000},
    {"set discard: both bits, the rest kept", 0x0002, CTL_SET_DISCARD, 7, 0, 7, 0x0902},
    {"clear discard: both bits", 0x0902, CTL_SET_DISCARD, 0, 0, 0, 0x0002},
    {"clear discard when only one is set", 0x0800, CTL_SET_DISCARD, 0, 0, 0, 0},
    {"set transliteration", 0, CTL_SET_TRANSLIT, 1, 0, 1, 0x4000},
    {"any value but 0 sets", 0, CTL_SET_TRANSLIT, -5, 0, -5, 0x4000},
    {"clear transliteration, the rest kept", 0x4100, CTL_SET_TRANSLIT, 0, 0, 0, 0x0100},
    {"set the whole word, all 32 bits", 0x0300, CTL_SET_FLAGS, -1, 0, -1, -1},
    {"set the whole word to 0", 0x0300, CTL_SET_FLAGS, 0, 0, 0, 0},
    {"request 0 is unknown", 0x0300, 0, kUnchanged, -1, kUnchanged, 0x0300},
    {"request 8 is unknown", 0x0300, 8, kUnchanged, -1, kUnchanged, 0x0300},
    {"a negative request is unknown", 0x0300, -1, kUnchanged, -1, kUnchanged, 0x0300},
    {"INT_MIN is unknown", 0x0300, INT_MIN, kUnchanged, -1, kUnchanged, 0x0300},
    {"INT_MAX is unknown", 0x0300, INT_MAX, kUnchanged, -1, kUnchanged, 0x0300},
};

TEST(Control, Requests) {
    for (const CtlCase &k : kCtlCases) {
        SCOPED_TRACE(k.what);
        Converter c(k.open_flags);
        int arg = k.arg;
        errno = icvtest::kUntouchedErrno;
        EXPECT_EQ(icv_ctl(c.cd(), k.request, &arg), k.want_result);
        EXPECT_EQ(errno, k.want_result == 0 ? icvtest::kUntouchedErrno : ENOTSUP);
        EXPECT_EQ(arg, k.want_arg);
        EXPECT_EQ(static_cast<int>(c.state()->flags), k.want_flags);
    }
}

TEST(Control, PlainOpenHasNoFlags) {
    Converter c = Converter::plain_open();
    EXPECT_EQ(c.flags(), 0);
    EXPECT_EQ(c.call(bytes("B0 20")).err, EILSEQ) << "illegal input stops a fresh handle";
}

TEST(Control, FlagsFromOpenTakeEffect) {
    Converter hex_escapes(HEX_ILLEGAL);
    EXPECT_EQ(hex(hex_escapes.call(bytes("B0 20")).out), hex(ucs2("IL--B0IL--20")));
    Converter discard(DISCARD_ILLEGAL | HEX_ILLEGAL);
    EXPECT_EQ(hex(discard.call(bytes("B0 20 41")).out), hex(ucs2("A")));
}

// A broken precondition is refused, not a crash of the host process.
TEST(Control, NullArgument) {
    Converter c(0x0300);
    for (int request = 0; request <= 8; ++request) {
        SCOPED_TRACE("request " + std::to_string(request));
        errno = 0;
        EXPECT_EQ(icv_ctl(c.cd(), request, nullptr), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(c.flags(), 0x0300);
}

TEST(Control, NullOrInvalidHandle) {
    const icvtest::ModuleFile &m = module_file();
    for (void *cd : {static_cast<void *>(nullptr), ICV_INVALID_HANDLE}) {
        SCOPED_TRACE(cd == nullptr ? "null handle" : "invalid handle");
        for (int request = 1; request <= 7; ++request) {
            SCOPED_TRACE("request " + std::to_string(request));
            int arg = kUnchanged;
            errno = 0;
            EXPECT_EQ(m.iconvctl(cd, request, &arg), -1);
            EXPECT_EQ(errno, EBADF);
            EXPECT_EQ(arg, kUnchanged);
        }
        errno = 0;
        EXPECT_EQ(m.iconvctl(cd, CTL_GET_FLAGS, nullptr), -1);
        EXPECT_TRUE(errno == EBADF || errno == EINVAL) << errno;
    }
}

}  // namespace
}  // namespace engine_test
