// One-shot string conversion: NUL ends the string (or is skipped), a
// character cut short at the end is illegal input, and only the two string
// flags reach the private handle.
#include "module_under_test.h"

namespace engine_test {
namespace {

// _icv_iconvstr of the module through the host, with its flags bound.
icvtest::IconvstrFn string_fn(int flags) {
    icv_set_module_dir(ICV_BUILD_MODULE_DIR);
    // Only flags is captured, by value, so the returned function stays usable after string_fn has
    // returned and can be called for any number of inputs.
    return [flags](char *in, size_t *inlen, char *out, size_t *outlen) {
        // The target encoding comes before the source, so in holds CP949 bytes and out receives
        // UCS-2LE.
        return icv_string("UCS-2LE", "MS-CP949", in, inlen, out, outlen, flags);
    };
}

// One string and everything its conversion must give. Fields left out of an initializer keep their
// defaults: no flags, and success.
struct StrCase {
    const char *what;
    int flags = 0;
    Bytes in;
    size_t room;
    int err = 0;  // 0: result 0 and errno 0; else -1 with this errno
    // Input bytes not consumed, a NUL that stopped the call included: 41 00 42 leaves 2.
    size_t in_left;
    Bytes out;
};

// The case with lead before its input, in room of its own.
StrCase behind(const Bytes &lead, StrCase k) {
    k.in = lead + k.in;
    // Each ASCII lead byte becomes two output bytes, so the room grows by exactly what the lead
    // uses and the case keeps its tightness: 41 B0A1 in room 3 behind one lead byte gets room 5,
    // and B0A1 still finds only one byte free. in_left needs no change, since the lead is consumed
    // whole.
    k.room += 2 * lead.size();
    k.out = ucs2(lead) + k.out;
    return k;
}

// Full output is noticed before a NUL is: 41 00 42 stops with success in room 8 but with E2BIG in
// room 2, both times with 2 bytes left. With no input left, full output is success. The case with
// flags -1 has the discard bit set too, yet expects ?A: B0 20 becomes ?, the NUL is skipped and 41
// becomes A, which can only happen if the discard bit is masked off.
const StrCase kStrCases[] = {
    {.what = "all input converted",
     .in = bytes("41 B0A1"),
     .room = 8,
     .in_left = 0,
     .out = bytes("4100 00AC")},
    {.what = "stops before a NUL, which stays unconsumed",
     .in = bytes("41 00 42"),
     .room = 8,
     .in_left = 2,
     .out = ucs2("A")},
    {.what = "a NUL first: nothing converted",
     .in = bytes("00 41"),
     .room = 8,
     .in_left = 2,
     .out = ""},
    {.what = "STR_SKIP_NUL drops the NUL and goes on",
     .flags = STR_SKIP_NUL,
     .in = bytes("41 00 42"),
     .room = 8,
     .in_left = 0,
     .out = ucs2("AB")},
    {.what = "STR_SKIP_NUL on a lone NUL",
     .flags = STR_SKIP_NUL,
     .in = bytes("00"),
     .room = 8,
     .in_left = 0,
     .out = ""},
    {.what = "output exactly full before a NUL: E2BIG",
     .in = bytes("41 00 42"),
     .room = 2,
     .err = E2BIG,
     .in_left = 2,
     .out = ucs2("A")},
    {.what = "output exactly full at the end: success",
     .in = bytes("41"),
     .room = 2,
     .in_left = 0,
     .out = ucs2("A")},
    {.what = "output full while input remains",
     .in = bytes("41 B0A1"),
     .room = 3,
     .err = E2BIG,
     .in_left = 2,
     .out = ucs2("A")},
    {.what = "cut-short character without STR_REPLACE_ILLEGAL",
     .in = bytes("41 B0"),
     .room = 8,
     .err = EINVAL,
     .in_left = 1,
     .out = ucs2("A")},
    {.what = "cut-short character with STR_REPLACE_ILLEGAL: one ?",
     .flags = STR_REPLACE_ILLEGAL,
     .in = bytes("41 B0"),
     .room = 8,
     .in_left = 0,
     .out = ucs2("A?")},
    {.what = "illegal sequence without STR_REPLACE_ILLEGAL",
     .in = bytes("B0 20 41"),
     .room = 8,
     .err = EILSEQ,
     .in_left = 3,
     .out = ""},
    {.what = "illegal sequence with STR_REPLACE_ILLEGAL",
     .flags = STR_REPLACE_ILLEGAL,
     .in = bytes("B0 20 41"),
     .room = 8,
     .in_left = 0,
     .out = ucs2("?A")},
    {.what = "unmapped pair with STR_REPLACE_ILLEGAL",
     .flags = STR_REPLACE_ILLEGAL,
     .in = bytes("80 41"),
     .room = 8,
     .in_left = 0,
     .out = ucs2("?")},
    {.what = "both string flags together",
     .flags = STR_SKIP_NUL | STR_REPLACE_ILLEGAL,
     .in = bytes("00 B0 20 00 41 C0"),
     .room = 16,
     .in_left = 0,
     .out = ucs2("?A?")},
    {.what = "DISCARD_ILLEGAL does not reach the handle",
     .flags = DISCARD_ILLEGAL | STR_REPLACE_ILLEGAL,
     .in = bytes("B0 20"),
     .room = 8,
     .in_left = 0,
     .out = ucs2("?")},
    {.what = "HEX_ILLEGAL does not reach the handle",
     .flags = HEX_ILLEGAL,
     .in = bytes("B0 20"),
     .room = 64,
     .err = EILSEQ,
     .in_left = 2,
     .out = ""},
    {.what = "UNHEX_ILLEGAL does not reach the handle",
     .flags = UNHEX_ILLEGAL,
     .in = "IL--41",
     .room = 16,
     .in_left = 0,
     .out = ucs2("IL--41")},
    {.what = "every other bit ignored",
     .flags = -1,
     .in = bytes("B0 20 00 41"),
     .room = 16,
     .in_left = 0,
     .out = ucs2("?A")},
    {.what = "input count 0", .in = "", .room = 8, .in_left = 0, .out = ""},
};

TEST(OneShot, Cases) {
    for (const StrCase &k : kStrCases) {
        SCOPED_TRACE(k.what);
        behind_every_ascii_lead([&](const Bytes &lead) {
            const StrCase c = behind(lead, k);
            const icvtest::Call r = icvtest::one_shot(string_fn(c.flags), c.in, c.room);
            EXPECT_EQ(r.problem, "");
            EXPECT_EQ(hex(r.out), hex(c.out));
            EXPECT_EQ(r.in_left, c.in_left);
            // The subtraction is unsigned, so a case must never expect more output than its room.
            // behind() adds the same amount to both, which leaves the difference as the table
            // gives it.
            EXPECT_EQ(r.out_left, c.room - c.out.size());
            // With err 0 this also requires errno to be 0 after the call.
            expect_outcome(r.result, r.err, c.err);
        });
    }
}

// A null input is success with nothing done. The directory is set here as well, so the test also
// passes when it runs alone.
TEST(OneShot, NullInput) {
    icv_set_module_dir(ICV_BUILD_MODULE_DIR);
    char out[8];
    // A nonzero count, so that a call which cleared it would be told from one that left it alone.
    size_t inlen = 5, outlen = sizeof out;
    EXPECT_EQ(icv_string("UCS-2LE", "MS-CP949", nullptr, &inlen, out, &outlen, 0), 0u);
    EXPECT_EQ(inlen, 5u);
    EXPECT_EQ(outlen, sizeof out);
}

}  // namespace
}  // namespace engine_test
