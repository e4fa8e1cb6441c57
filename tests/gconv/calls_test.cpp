// Single iconv(3) calls through the adapter where glibc's conventions and
// the engine's meet: resets with and without room, a cut-short character
// left unconsumed, E2BIG with the whole characters that fit, the
// irreversible count that iconv(3) returns, and glibc's steps on either
// side of ours.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <iconv.h>
#include <limits.h>
#include <stdlib.h>

#include <string>

#include "icv_test_support.h"

namespace {

using icvtest::Bytes;
using icvtest::bytes;

const bool kGconvPathSet = setenv("GCONV_PATH", ICV_GCONV_DIR, 1) == 0;

class Descriptor {
  public:
    Descriptor(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Descriptor() {
        if (ok()) iconv_close(cd_);
    }
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    icvtest::IconvFn fn() const {
        iconv_t cd = cd_;
        return [cd](char **in, size_t *inleft, char **out, size_t *outleft) {
            return iconv(cd, in, inleft, out, outleft);
        };
    }
    iconv_t cd() const { return cd_; }

  private:
    iconv_t cd_;
};

TEST(GconvCalls, HeldEscapeCharactersAndResets) {
    ASSERT_TRUE(kGconvPathSet);
    Descriptor d("UCS-2LE", "MS-CP949-ESCAPED");
    ASSERT_TRUE(d.ok());
    icvtest::Call c = icvtest::call(d.fn(), "IL", 16);
    EXPECT_EQ(c.result, 0u);
    EXPECT_EQ(c.in_left, 0u);
    EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(""));  // held: may become an escape
    c = icvtest::reset(d.fn(), 3);
    EXPECT_EQ(c.result, static_cast<size_t>(-1));
    EXPECT_EQ(c.err, E2BIG);
    EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(""));
    c = icvtest::reset(d.fn(), 4);
    EXPECT_EQ(c.result, 0u);
    EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(icvtest::ucs2("IL")));
    EXPECT_EQ(icvtest::reset(d.fn(), 4).out, "");  // nothing held any more

    // The all-null form returns to the initial state, as iconv(3) says:
    // what is held does not open the next text.
    icvtest::call(d.fn(), "IL", 16);
    EXPECT_EQ(iconv(d.cd(), nullptr, nullptr, nullptr, nullptr), 0u);
    c = icvtest::call(d.fn(), "--41", 16);
    EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(icvtest::ucs2("--41")));
    EXPECT_EQ(icvtest::reset(d.fn(), 16).out, "");
}

TEST(GconvCalls, CutShortCharacterAndFullOutput) {
    ASSERT_TRUE(kGconvPathSet);
    // The cut character stays for the next call, which passes it whole.
    struct cut_case {
        const char *to, *from;
        Bytes cut;
        size_t consumed;
        Bytes whole;
    };
    const cut_case cases[] = {
        {"UCS-2LE", "MS-CP949", bytes("41 B0"), 1, bytes("B0 A1")},
        {"UTF-8", "MS-CP949", bytes("41 B0"), 1, bytes("B0 A1")},
        {"UTF-16LE", "MS-CP949", bytes("41 B0"), 1, bytes("B0 A1")},
        // WCHAR_T is glibc's INTERNAL: ours reads the caller's bytes itself.
        {"MS-CP949", "WCHAR_T", bytes("41000000 00AC"), 4, bytes("00AC0000")},
    };
    for (const cut_case &k : cases) {
        SCOPED_TRACE(std::string(k.from) + " to " + k.to);
        Descriptor d(k.to, k.from);
        ASSERT_TRUE(d.ok());
        icvtest::Call c = icvtest::call(d.fn(), k.cut, 16);
        EXPECT_EQ(c.result, static_cast<size_t>(-1));
        EXPECT_EQ(c.err, EINVAL);
        EXPECT_EQ(c.consumed, k.consumed);
        EXPECT_EQ(c.in_left, k.cut.size() - k.consumed);
        c = icvtest::call(d.fn(), k.whole, 16);
        EXPECT_EQ(c.result, 0u);
        EXPECT_EQ(c.consumed, k.whole.size());
    }
    // Output full: only whole characters are written. Into WCHAR_T ours
    // writes four bytes a character, so a room of 5 to 7 holds one.
    struct full_case {
        const char *to;
        Bytes in;
        size_t room;
        Bytes out;
        size_t in_left;
    };
    const full_case fulls[] = {
        {"UCS-2LE", bytes("41 B0 A1"), 3, bytes("41 00"), 2},
        {"WCHAR_T", "ab", 5, bytes("61000000"), 1},
        {"WCHAR_T", "ab", 6, bytes("61000000"), 1},
        {"WCHAR_T", "ab", 7, bytes("61000000"), 1},
    };
    for (const full_case &k : fulls) {
        SCOPED_TRACE(std::string(k.to) + " room " + std::to_string(k.room));
        Descriptor d(k.to, "MS-CP949");
        ASSERT_TRUE(d.ok());
        const icvtest::Call c = icvtest::call(d.fn(), k.in, k.room);
        EXPECT_EQ(c.problem, "");
        EXPECT_EQ(c.result, static_cast<size_t>(-1));
        EXPECT_EQ(c.err, E2BIG);
        EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(k.out));
        EXPECT_EQ(c.in_left, k.in_left);
    }
}

TEST(GconvCalls, PartlyTakenEscapeGroupWaitsThroughACallThatCannotFinishIt) {
    ASSERT_TRUE(kGconvPathSet);
    // glibc's UTF-16 step takes five of the twelve escape characters of 80 41
    // and stops; the rest of the group is owed to the next call that holds
    // the whole character, past one without input or with the character cut.
    // A call with room for exactly the rest finishes the group and stops
    // after it; the caller then resends only what was not taken.
    struct between_case {
        const char *what;
        Bytes in;
        size_t room;
        size_t result;
        int err;
        size_t consumed;
        Bytes out;
    };
    const between_case cases[] = {
        {"no input", "", 16, 0, 0, 0, ""},
        {"the character cut", bytes("80"), 16, static_cast<size_t>(-1), EINVAL, 0, ""},
        {"room for the rest of the group only", bytes("80 41 7A"), 14, static_cast<size_t>(-1),
         E2BIG, 2, icvtest::ucs2("0IL--41")},
    };
    for (const between_case &b : cases) {
        SCOPED_TRACE(b.what);
        Descriptor d("UTF-16LE", "MS-CP949-ESCAPED");
        ASSERT_TRUE(d.ok());
        icvtest::Call c = icvtest::call(d.fn(), bytes("80 41 7A"), 10);
        EXPECT_EQ(c.err, E2BIG);
        EXPECT_EQ(c.consumed, 0u);
        Bytes out = c.out;
        c = icvtest::call(d.fn(), b.in, b.room);
        EXPECT_EQ(c.result, b.result);
        if (b.err != 0) {
            EXPECT_EQ(c.err, b.err);
        }
        EXPECT_EQ(c.consumed, b.consumed);
        EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(b.out));
        out += c.out;
        c = icvtest::call(d.fn(), bytes("80 41 7A").substr(b.consumed), 64);
        EXPECT_EQ(c.result, 0u);
        EXPECT_EQ(icvtest::hex(out + c.out), icvtest::hex(icvtest::ucs2("IL--80IL--41z")));
    }
    // A reset in between forgets what was owed: the next call writes the
    // whole group again, as after a fresh iconv_open.
    for (const icvtest::ResetOut how :
         {icvtest::ResetOut::buffer, icvtest::ResetOut::null_outbuf}) {
        SCOPED_TRACE(how == icvtest::ResetOut::buffer ? "reset with room" : "reset without output");
        Descriptor d("UTF-16LE", "MS-CP949-ESCAPED");
        ASSERT_TRUE(d.ok());
        icvtest::Call c = icvtest::call(d.fn(), bytes("80 41 7A"), 10);
        EXPECT_EQ(c.err, E2BIG);
        c = icvtest::reset(d.fn(), 64, how);
        EXPECT_EQ(c.result, 0u);
        EXPECT_EQ(c.out, "");
        c = icvtest::call(d.fn(), bytes("80 41 7A"), 64);
        EXPECT_EQ(c.result, 0u);
        EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(icvtest::ucs2("IL--80IL--41z")));
    }
    // The caller may go on with other text instead, as one that fills fields
    // does: cut at E2BIG, then the next. That text is written whole, even
    // where its output begins as the part glibc's step took; only the same
    // character again finishes the group.
    struct other_case {
        const char *to;
        size_t room;  // of the call that stops inside the group
        Bytes next;
        Bytes written;  // by the call after it
    };
    const other_case others[] = {
        {"UTF-16LE", 2, "ab", icvtest::ucs2("ab")},
        {"UTF-16LE", 10, bytes("80 42"), icvtest::ucs2("IL--80IL--42")},
        {"ISO-8859-1", 1, "Ivan", "Ivan"},
        {"ISO-8859-1", 5, bytes("FF 41 7A"), "IL--FFIL--41z"},
        {"ISO-8859-1", 5, bytes("80 41 7A"), "0IL--41z"},
    };
    for (const other_case &o : others) {
        SCOPED_TRACE(std::string(o.to) + " then " + icvtest::hex(o.next));
        Descriptor d(o.to, "MS-CP949-ESCAPED");
        ASSERT_TRUE(d.ok());
        icvtest::Call c = icvtest::call(d.fn(), bytes("80 41"), o.room);
        EXPECT_EQ(c.err, E2BIG);
        c = icvtest::call(d.fn(), o.next, 64);
        EXPECT_EQ(c.result, 0u);
        EXPECT_EQ(c.consumed, o.next.size());
        EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(o.written));
    }
}

// A flush goes on to glibc's step after ours: a stateful target closes
// what it has open (ISO-2022-KR shifts back in, UTF-7 ends its base64
// run), and the all-null reset takes it back to its initial state.
TEST(GconvCalls, ResetsReachAStatefulTargetAfterOurs) {
    ASSERT_TRUE(kGconvPathSet);
    struct stateful_case {
        const char *to;
        Bytes out, flushed, after_reset;
    };
    const stateful_case cases[] = {
        {"ISO-2022-KR", bytes("1B242943 61 0E 3021"), bytes("0F"), bytes("1B242943 62")},
        {"UTF-7", "a+rA", "A-", "b"},
    };
    for (const stateful_case &k : cases) {
        SCOPED_TRACE(k.to);
        Descriptor d(k.to, "MS-CP949");
        ASSERT_TRUE(d.ok());
        icvtest::Call c = icvtest::call(d.fn(), bytes("61 B0A1"), 64);
        EXPECT_EQ(c.result, 0u);
        EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(k.out));
        c = icvtest::reset(d.fn(), 64);
        EXPECT_EQ(c.result, 0u);
        EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(k.flushed));

        icvtest::call(d.fn(), bytes("61 B0A1"), 64);
        EXPECT_EQ(iconv(d.cd(), nullptr, nullptr, nullptr, nullptr), 0u);
        c = icvtest::call(d.fn(), "b", 64);
        EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(k.after_reset));
    }
}

// Input far beyond glibc's buffers between steps, in one call with room
// for all of it: every byte is taken, whether ours feeds glibc's step
// buffer after buffer or writes INTERNAL itself (WCHAR_T) in pieces.
TEST(GconvCalls, OneCallTakesAllTheInputItsRoomHolds) {
    ASSERT_TRUE(kGconvPathSet);
    struct long_case {
        const char *to, *from;
        Bytes piece;
        size_t count;
        Bytes piece_out;
    };
    const long_case cases[] = {
        {"UTF-16LE", "MS-CP949", "a", 300000, icvtest::ucs2("a")},
        {"UTF-16LE", "MS-CP949-ESCAPED", bytes("80 41"), 100000, icvtest::ucs2("IL--80IL--41")},
        {"WCHAR_T", "MS-CP949", "a", 300000, bytes("61000000")},
    };
    for (const long_case &k : cases) {
        SCOPED_TRACE(std::string(k.from) + " to " + k.to);
        Descriptor d(k.to, k.from);
        ASSERT_TRUE(d.ok());
        Bytes in, want;
        for (size_t i = 0; i < k.count; ++i) {
            in += k.piece;
            want += k.piece_out;
        }
        const icvtest::Call c = icvtest::call(d.fn(), in, want.size());
        EXPECT_EQ(c.result, 0u) << c.err;
        EXPECT_EQ(c.consumed, in.size());
        EXPECT_EQ(c.out.size(), want.size());
        EXPECT_TRUE(c.out == want);  // megabytes: not printed
    }
}

// Targets whose step from INTERNAL is built into glibc rather than loaded
// from a module: ours calls that step the other way.
TEST(GconvCalls, TargetsBuiltIntoGlibcTakeOurOutput) {
    ASSERT_TRUE(kGconvPathSet);
    const struct {
        const char *to;
        Bytes in, out;
    } cases[] = {
        {"UCS-4LE", bytes("41 B0A1"), bytes("41000000 00AC0000")},
        {"UCS-4", bytes("41 B0A1"), bytes("00000041 0000AC00")},
        {"UCS-2BE", bytes("41 B0A1"), bytes("0041 AC00")},
        {"ASCII", "AB", "AB"},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.to);
        Descriptor d(k.to, "MS-CP949");
        ASSERT_TRUE(d.ok());
        icvtest::Call c = icvtest::call(d.fn(), k.in, 64);
        EXPECT_EQ(c.result, 0u);
        EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(k.out));
        c = icvtest::reset(d.fn(), 64);
        EXPECT_EQ(c.result, 0u);
        EXPECT_EQ(c.out, "");
    }
}

// glibc sets errno only when a call fails; a successful one leaves it as
// the caller had it, whichever of our steps took part.
TEST(GconvCalls, ASuccessfulCallLeavesErrnoAlone) {
    ASSERT_TRUE(kGconvPathSet);
    const struct {
        const char *to, *from;
        Bytes in;
    } cases[] = {
        {"UCS-2LE", "MS-CP949", bytes("61 B0A1")},
        {"UTF-8", "MS-CP949", bytes("61 B0A1")},
        {"WCHAR_T", "MS-CP949", bytes("61 B0A1")},
        {"UTF-16LE", "MS-CP949", bytes("61 B0A1")},  // ours feeds glibc's step
        {"UCS-2LE", "MS-CP949-ESCAPED", "IL--B0"},
        {"MS-CP949", "UCS-2LE", icvtest::ucs2_units({0x61, 0xAC00})},
        {"MS-CP949", "UTF-8", "a\xea\xb0\x80"},  // glibc's step feeds ours
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(std::string(k.from) + " to " + k.to);
        errno = icvtest::kUntouchedErrno;  // nor does a successful open
        Descriptor d(k.to, k.from);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(errno, icvtest::kUntouchedErrno);
        icvtest::Call c = icvtest::call(d.fn(), k.in, 64);
        EXPECT_EQ(c.result, 0u);
        EXPECT_EQ(c.err, icvtest::kUntouchedErrno);
        c = icvtest::reset(d.fn(), 64);
        EXPECT_EQ(c.result, 0u);
        EXPECT_EQ(c.err, icvtest::kUntouchedErrno);
    }
}

// //IGNORE drops the illegal pair and still ends the call with EILSEQ, as
// glibc's own charsets do, whether the adapter writes the target itself or
// glibc's next step does (UTF-16 and UTF-32 go through INTERNAL).
TEST(GconvCalls, DroppedInputEndsTheCallWithEilseq) {
    ASSERT_TRUE(kGconvPathSet);
    struct ignore_case {
        const char *to;
        Bytes out;
    };
    const ignore_case cases[] = {
        {"UCS-2LE//IGNORE", icvtest::ucs2("ab")},
        {"UTF-8//IGNORE", "ab"},
        {"UTF-16LE//IGNORE", icvtest::ucs2("ab")},
        {"UTF-32LE//IGNORE", bytes("61000000 62000000")},
    };
    for (const ignore_case &k : cases) {
        SCOPED_TRACE(k.to);
        Descriptor d(k.to, "MS-CP949");
        ASSERT_TRUE(d.ok());
        const icvtest::Call c = icvtest::call(d.fn(), bytes("61 80 41 62"), 32);
        EXPECT_EQ(c.result, static_cast<size_t>(-1));
        EXPECT_EQ(c.err, EILSEQ);
        EXPECT_EQ(c.in_left, 0u);
        EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(k.out));
    }
}

// Toward a charset that glibc converts after ours, a call with //IGNORE ends
// (EILSEQ) after the buffer between the steps in which glibc's step dropped
// something: at the same place as with glibc's own CP949, which iconv(1)
// reports and after which its -c and //IGNORE decide the exit status.
TEST(GconvCalls, DroppedInputThroughANextStepEndsTheCallWhereGlibcsCodePageDoes) {
    ASSERT_TRUE(kGconvPathSet);
    const struct {
        const char *to;
        Bytes piece;  // a character the target lacks
    } cases[] = {
        {"ISO-8859-1//IGNORE", bytes("B0A1")},
        {"EUC-KR//IGNORE", bytes("8141")},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(k.to);
        Bytes in;
        for (int i = 0; i < 20000; ++i) in += k.piece;
        Descriptor ours(k.to, "MS-CP949");
        Descriptor glibc(k.to, "CP949");
        ASSERT_TRUE(ours.ok() && glibc.ok());
        const icvtest::Call want = icvtest::call(glibc.fn(), in, 1 << 16);
        const icvtest::Call got = icvtest::call(ours.fn(), in, 1 << 16);
        ASSERT_EQ(want.err, EILSEQ);
        ASSERT_GT(want.in_left, 0u);  // glibc's buffer is smaller than the input
        EXPECT_EQ(got.result, want.result);
        EXPECT_EQ(got.err, want.err);
        EXPECT_EQ(got.in_left, want.in_left);
    }
}

// A byte-order mark is no character: dropped, at the start or inside, even
// where a character without an equivalent would stop the call.
TEST(GconvCalls, AByteOrderMarkIsDropped) {
    ASSERT_TRUE(kGconvPathSet);
    for (const char *from : {"UCS-2LE", "UCS-2"})
        for (const Bytes &in : {bytes("FFFE 4100"), bytes("4100 FFFE 4200")}) {
            SCOPED_TRACE(std::string(from) + " " + icvtest::hex(in));
            Descriptor d("MS-CP949", from);
            ASSERT_TRUE(d.ok());
            const icvtest::Call c = icvtest::call(d.fn(), in, 16);
            EXPECT_EQ(c.result, 0u);
            EXPECT_EQ(c.in_left, 0u);
            EXPECT_EQ(c.out, in.size() == 4 ? "A" : "AB");
        }
}

// Into UTF-8, whose characters take one to three bytes here: a character
// that fills the room exactly is written, one that does not fit is not.
TEST(GconvCalls, Utf8OutputFillsTheRoomExactly) {
    ASSERT_TRUE(kGconvPathSet);
    struct room_case {
        Bytes in;
        size_t room;
        Bytes out;
        int err;
    };
    const Bytes ga = bytes("EAB080");  // U+AC00 in UTF-8, B0 A1 in CP949
    const room_case cases[] = {
        {"ab", 1, "a", E2BIG},
        {"ab", 2, "ab", 0},
        {bytes("61 B0A1"), 3, "a", E2BIG},
        {bytes("61 B0A1"), 4, "a" + ga, 0},
        {bytes("B0A1"), 2, "", E2BIG},
        {bytes("B0A1"), 3, ga, 0},
        // The room ends before the illegal pair is reached: ours writes
        // UTF-8 itself and meets the full output first.
        {bytes("61 80 41"), 1, "a", E2BIG},
    };
    for (const room_case &k : cases) {
        SCOPED_TRACE(icvtest::hex(k.in) + " room " + std::to_string(k.room));
        Descriptor d("UTF-8", "MS-CP949");
        ASSERT_TRUE(d.ok());
        const icvtest::Call c = icvtest::call(d.fn(), k.in, k.room);
        EXPECT_EQ(icvtest::hex(c.out), icvtest::hex(k.out));
        EXPECT_EQ(c.result, k.err == 0 ? 0u : static_cast<size_t>(-1));
        if (k.err != 0) {
            EXPECT_EQ(c.err, k.err);
        }
    }
}

// U+10FFFF, the last code point, is a character MS-CP949 lacks, not
// illegal input: it is transliterated (to "?") or escaped as such.
TEST(GconvCalls, TheLastCodePointIsACharacterTheCodePageLacks) {
    ASSERT_TRUE(kGconvPathSet);
    const Bytes in = "a" + bytes("F48FBFBF") + "b";
    const struct {
        const char *to;
        Bytes out;
    } cases[] = {{"MS-CP949//TRANSLIT", "a?b"}, {"MS-CP949-ESCAPED", "aNI--FFNI--FFNI--10NI--00b"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.to);
        Descriptor d(k.to, "UTF-8");
        ASSERT_TRUE(d.ok());
        const icvtest::Call c = icvtest::call(d.fn(), in, 64);
        EXPECT_NE(c.result, static_cast<size_t>(-1)) << c.err;
        EXPECT_EQ(c.out, k.out);
    }
}

// Surrogates and values past U+10FFFF arrive from glibc's UCS-4 and
// WCHAR_T readers unchecked: illegal input, escaped byte by byte or
// stopping the call, where their neighbours are characters MS-CP949 lacks.
TEST(GconvCalls, SurrogatesAndValuesPastTheLastCodePointAreIllegal) {
    ASSERT_TRUE(kGconvPathSet);
    struct value_case {
        Bytes value;  // UCS-4LE
        bool illegal;
    };
    const value_case values[] = {
        {bytes("FFD70000"), false}, {bytes("00D80000"), true}, {bytes("FFDF0000"), true},
        {bytes("00E00000"), false}, {bytes("00001100"), true},
    };
    for (const char *from : {"UCS-4LE", "WCHAR_T"})
        for (const value_case &v : values) {
            SCOPED_TRACE(std::string(from) + " " + icvtest::hex(v.value));
            const Bytes in = bytes("61000000") + v.value + bytes("62000000");
            Bytes escaped;
            for (const char byte : v.value)
                escaped += (v.illegal ? "IL--" : "NI--") + icvtest::hex(Bytes(1, byte));
            {
                Descriptor d("MS-CP949-ESCAPED", from);
                ASSERT_TRUE(d.ok());
                const icvtest::Call c = icvtest::call(d.fn(), in, 64);
                EXPECT_EQ(c.result, v.illegal ? 0u : 1u);
                EXPECT_EQ(c.out, "a" + escaped + "b");
            }
            Descriptor d("MS-CP949//TRANSLIT", from);
            ASSERT_TRUE(d.ok());
            const icvtest::Call c = icvtest::call(d.fn(), in, 64);
            if (v.illegal) {
                EXPECT_EQ(c.result, static_cast<size_t>(-1));
                EXPECT_EQ(c.err, EILSEQ);
                EXPECT_EQ(c.consumed, 4u);
                EXPECT_EQ(c.out, "a");
            } else {
                EXPECT_EQ(c.result, 1u);
                EXPECT_EQ(c.out, "a?b");
            }
        }
}

TEST(GconvCalls, IrreversibleCountIsReturned) {
    ASSERT_TRUE(kGconvPathSet);
    // Characters, as iconv(3) counts them, whatever their size on the way:
    // from UTF-8 glibc's step feeds INTERNAL (four bytes each).
    struct count_case {
        const char *to, *from;
        Bytes in;
        size_t characters;
    };
    const count_case cases[] = {
        {"MS-CP949//TRANSLIT", "UTF-8",
         "a\xc3\xa9\xe2\x82\xac"
         "b",
         2},
        {"MS-CP949-ESCAPED", "UCS-2LE", icvtest::ucs2("a") + "\xAC\x20" + icvtest::ucs2("b"), 1},
        // //IGNORE drops nothing here, so the call succeeds.
        {"MS-CP949//TRANSLIT//IGNORE", "UTF-8",
         "a\xc3\xa9\xe2\x82\xac"
         "b",
         2},
        {"MS-CP949-ESCAPED//IGNORE", "UCS-2LE",
         icvtest::ucs2("a") + "\xAC\x20" + icvtest::ucs2("b"), 1},
    };
    for (const count_case &k : cases) {
        SCOPED_TRACE(std::string(k.from) + " to " + k.to);
        Descriptor d(k.to, k.from);
        ASSERT_TRUE(d.ok());
        const icvtest::Call c = icvtest::call(d.fn(), k.in, 32);
        EXPECT_EQ(c.result, k.characters);
        EXPECT_EQ(c.in_left, 0u);
        EXPECT_EQ(c.out.front(), 'a');
        EXPECT_EQ(c.out.back(), 'b');
    }
}

bool library_loaded(const std::string &path) {
    void *h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);
    return h != nullptr;
}

// A descriptor that transliterates holds the library while it is open and
// gives it back with its close, every time.
TEST(GconvCalls, TheTransliterationLibraryGoesWithTheDescriptor) {
    ASSERT_TRUE(kGconvPathSet);
    char library[PATH_MAX];
    ASSERT_NE(realpath(ICV_GCONV_DIR "/../translit.so", library), nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        {
            Descriptor d("MS-CP949//TRANSLIT", "UTF-8");
            ASSERT_TRUE(d.ok());
            EXPECT_EQ(icvtest::call(d.fn(), "caf\xC3\xA9", 16).out, "cafe");
            EXPECT_TRUE(library_loaded(library));
        }
        EXPECT_FALSE(library_loaded(library));
    }
}

}  // namespace
