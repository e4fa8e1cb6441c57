// Flags set at open (_icv_open_attr) and read or changed by control
// requests (_icv_iconvctl).
#include <climits>

#include "module_under_test.h"

namespace engine_test {
namespace {

// Checks the flag word of a handle, both as given at open and as read or changed by control
// requests. The table drives one loop: each row opens a handle of its own, sends a single request
// and compares the result, errno, the argument and the word left in the handle, so rows may stand
// in any order. The tests after it check what the flags do to a conversion, then the refusal of a
// null argument and of a bad handle. 4242 differs from every value the rows expect a request to
// store, so a stray write shows.
constexpr int kUnchanged = 4242;  // what arg holds before the request

// Rows name their fields, which must keep the order declared here. A field without a default that
// a row leaves out becomes 0, and for the request that is an unknown one.
struct CtlCase {
    const char *what;
    int open_flags = 0;
    int request;
    // Rows that read or are refused leave this out and so start from kUnchanged; rows that set
    // name their value.
    int arg = kUnchanged;  // the value passed in
    int want_result = 0;   // 0, or -1 with ENOTSUP
    // For a reading request this is the answer, for a setting one the value passed in, which must
    // come back untouched.
    int want_arg;          // what arg holds afterwards
    // Equal to open_flags in the rows that read or are refused, which proves that those requests
    // leave the word alone.
    int want_flags;        // the word afterwards
};

// Setting works on bits, not on the value passed: discard set with 7 on 0x0002 gives 0x0902, as
// 0x0100 and 0x0800 are added, and clearing it on 0x0902 gives 0x0002 again. Only CTL_SET_FLAGS
// replaces the whole word.
const CtlCase kCtlCases[] = {
    {.what = "fresh handle: flags 0", .request = CTL_GET_FLAGS, .want_arg = 0, .want_flags = 0},
    {.what = "fresh handle: no discard bit",
     .request = CTL_GET_DISCARD,
     .want_arg = 0,
     .want_flags = 0},
    {.what = "fresh handle: no transliteration bit",
     .request = CTL_GET_TRANSLIT,
     .want_arg = 0,
     .want_flags = 0},
    {.what = "never trivial", .request = CTL_IS_TRIVIAL, .want_arg = 0, .want_flags = 0},
    {.what = "never trivial, whatever the flags",
     .open_flags = -1,
     .request = CTL_IS_TRIVIAL,
     .want_arg = 0,
     .want_flags = -1},
    {.what = "flags from open",
     .open_flags = 0x0300,
     .request = CTL_GET_FLAGS,
     .want_arg = 0x0300,
     .want_flags = 0x0300},
    {.what = "DISCARD_ILLEGAL is a discard bit",
     .open_flags = 0x0300,
     .request = CTL_GET_DISCARD,
     .want_arg = 1,
     .want_flags = 0x0300},
    {.what = "DISCARD_NON_ID is a discard bit",
     .open_flags = 0x0800,
     .request = CTL_GET_DISCARD,
     .want_arg = 1,
     .want_flags = 0x0800},
    {.what = "no transliteration bit in 0x0300",
     .open_flags = 0x0300,
     .request = CTL_GET_TRANSLIT,
     .want_arg = 0,
     .want_flags = 0x0300},
    {.what = "every other bit set: no discard bit",
     .open_flags = ~(DISCARD_ILLEGAL | DISCARD_NON_ID),
     .request = CTL_GET_DISCARD,
     .want_arg = 0,
     .want_flags = ~(DISCARD_ILLEGAL | DISCARD_NON_ID)},
    {.what = "every other bit set: no transliteration bit",
     .open_flags = ~TRANSLIT_NON_ID,
     .request = CTL_GET_TRANSLIT,
     .want_arg = 0,
     .want_flags = ~TRANSLIT_NON_ID},
    {.what = "TRANSLIT_NON_ID",
     .open_flags = 0x4000,
     .request = CTL_GET_TRANSLIT,
     .want_arg = 1,
     .want_flags = 0x4000},
    {.what = "all 32 bits stored at open",
     .open_flags = -1,
     .request = CTL_GET_FLAGS,
     .want_arg = -1,
     .want_flags = -1},
    {.what = "undefined bits stored at open",
     .open_flags = 0x12340000,
     .request = CTL_GET_FLAGS,
     .want_arg = 0x12340000,
     .want_flags = 0x12340000},
    {.what = "set discard: both bits, the rest kept",
     .open_flags = 0x0002,
     .request = CTL_SET_DISCARD,
     .arg = 7,
     .want_arg = 7,
     .want_flags = 0x0902},
    {.what = "any value but 0 sets both discard bits",
     .request = CTL_SET_DISCARD,
     .arg = -1,
     .want_arg = -1,
     .want_flags = 0x0900},
    {.what = "clear discard: both bits",
     .open_flags = 0x0902,
     .request = CTL_SET_DISCARD,
     .arg = 0,
     .want_arg = 0,
     .want_flags = 0x0002},
    {.what = "clear discard when only one is set",
     .open_flags = 0x0800,
     .request = CTL_SET_DISCARD,
     .arg = 0,
     .want_arg = 0,
     .want_flags = 0},
    {.what = "set transliteration",
     .request = CTL_SET_TRANSLIT,
     .arg = 1,
     .want_arg = 1,
     .want_flags = 0x4000},
    {.what = "any value but 0 sets",
     .request = CTL_SET_TRANSLIT,
     .arg = -5,
     .want_arg = -5,
     .want_flags = 0x4000},
    {.what = "clear transliteration, the rest kept",
     .open_flags = 0x4100,
     .request = CTL_SET_TRANSLIT,
     .arg = 0,
     .want_arg = 0,
     .want_flags = 0x0100},
    {.what = "set the whole word, all 32 bits",
     .open_flags = 0x0300,
     .request = CTL_SET_FLAGS,
     .arg = -1,
     .want_arg = -1,
     .want_flags = -1},
    {.what = "set the whole word to 0",
     .open_flags = 0x0300,
     .request = CTL_SET_FLAGS,
     .arg = 0,
     .want_arg = 0,
     .want_flags = 0},
    {.what = "request 0 is unknown",
     .open_flags = 0x0300,
     .request = 0,
     .want_result = -1,
     .want_arg = kUnchanged,
     .want_flags = 0x0300},
    {.what = "request 8 is unknown",
     .open_flags = 0x0300,
     .request = 8,
     .want_result = -1,
     .want_arg = kUnchanged,
     .want_flags = 0x0300},
    {.what = "a negative request is unknown",
     .open_flags = 0x0300,
     .request = -1,
     .want_result = -1,
     .want_arg = kUnchanged,
     .want_flags = 0x0300},
    {.what = "INT_MIN is unknown",
     .open_flags = 0x0300,
     .request = INT_MIN,
     .want_result = -1,
     .want_arg = kUnchanged,
     .want_flags = 0x0300},
    {.what = "INT_MAX is unknown",
     .open_flags = 0x0300,
     .request = INT_MAX,
     .want_result = -1,
     .want_arg = kUnchanged,
     .want_flags = 0x0300},
};

TEST(Control, Requests) {
    for (const CtlCase &k : kCtlCases) {
        SCOPED_TRACE(k.what);
        Converter c(k.open_flags);
        int arg = k.arg;
        // A known value put here first lets the check below also catch a successful request that
        // changes errno.
        errno = icvtest::kUntouchedErrno;
        EXPECT_EQ(icv_ctl(c.cd(), k.request, &arg), k.want_result);
        EXPECT_EQ(errno, k.want_result == 0 ? icvtest::kUntouchedErrno : ENOTSUP);
        EXPECT_EQ(arg, k.want_arg);
        // Taken from the handle's record, not through CTL_GET_FLAGS, so an error in that request
        // cannot hide one here. The cast lets -1 stand for all 32 bits set.
        EXPECT_EQ(static_cast<int>(c.state()->flags), k.want_flags);
    }
}

TEST(Control, PlainOpenHasNoFlags) {
    Converter c = Converter::plain_open();
    EXPECT_EQ(c.flags(), 0);
    // The same pair is escaped or dropped in the next test; with no flag set it must end the call.
    EXPECT_EQ(c.call(bytes("B0 20")).err, EILSEQ) << "illegal input stops a fresh handle";
}

TEST(Control, FlagsFromOpenTakeEffect) {
    Converter hex_escapes(HEX_ILLEGAL);
    // Each byte of the illegal pair gets an escape of six characters, so two bytes in give 24
    // bytes out.
    EXPECT_EQ(hex(hex_escapes.call(bytes("B0 20")).out), hex(ucs2("IL--B0IL--20")));
    // With both bits set, discarding wins over escaping. B0 20 goes as one pair, so the 20 does
    // not survive as a space.
    Converter discard(DISCARD_ILLEGAL | HEX_ILLEGAL);
    EXPECT_EQ(hex(discard.call(bytes("B0 20 41")).out), hex(ucs2("A")));
}

// A broken precondition is refused, not a crash of the host process.
TEST(Control, NullArgument) {
    Converter c(0x0300);
    for (int request = 0; request <= 8; ++request) {
        SCOPED_TRACE("request " + std::to_string(request));
        errno = 0;
        // Requests 0 and 8 are unknown, yet they too must give EINVAL here and not ENOTSUP: the
        // null argument counts before the request number.
        EXPECT_EQ(icv_ctl(c.cd(), request, nullptr), -1);
        EXPECT_EQ(errno, EINVAL);
    }
    EXPECT_EQ(c.flags(), 0x0300);
}

TEST(Control, NullOrInvalidHandle) {
    // The module's entry point is called directly, not through icv_ctl, so the refusal seen is the
    // module's own.
    const icvtest::ModuleFile &m = module_file();
    // The cast gives both elements the type void *, without which the braced list has no single
    // type to deduce.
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
        // Handle and argument are both bad here, and either error will do: the order of the two
        // checks is left open.
        EXPECT_TRUE(errno == EBADF || errno == EINVAL) << errno;
    }
}

}  // namespace
}  // namespace engine_test
