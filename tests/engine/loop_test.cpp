// The conversion loop: pointer and count accounting, clean stops, NUL, errno.
#include "module_under_test.h"

namespace engine_test {
namespace {

struct LoopCase {
    const char *what;
    int flags;
    Bytes in;
    size_t room;
    int want_err;  // 0: result 0 and errno cleared; else -1 with this errno
    size_t want_consumed;
    Bytes want_out;
};

const LoopCase kLoopCases[] = {
    {"A and U+AC00 with room to spare", 0, bytes("41 B0A1"), 8, 0, 3, bytes("4100 00AC")},
    {"input and output used up together", 0, bytes("41 B0A1"), 4, 0, 3, bytes("4100 00AC")},
    {"room for A and one byte: the pair is not half written", 0, bytes("41 B0A1"), 3, E2BIG, 1,
     bytes("4100")},
    {"room ends exactly after A while input remains", 0, bytes("41 B0A1"), 2, E2BIG, 1,
     bytes("4100")},
    {"room 1: not even A fits", 0, bytes("41 B0A1"), 1, E2BIG, 0, ""},
    {"room 0 with input: nothing moves", 0, bytes("41"), 0, E2BIG, 0, ""},
    {"odd room keeps the characters that fit whole", 0, "ABC", 5, E2BIG, 2, ucs2("AB")},
    {"lead byte at the end stops before it", 0, bytes("41 B0"), 8, EINVAL, 1, bytes("4100")},
    {"lone lead byte: nothing consumed", 0, bytes("FF"), 8, EINVAL, 0, ""},
    {"NUL converts like any character", 0, bytes("00"), 8, 0, 1, bytes("0000")},
    {"NUL does not end an ordinary conversion", 0, bytes("41 00 42"), 8, 0, 3,
     bytes("4100 0000 4200")},
    {"STR_SKIP_NUL means nothing outside a one-shot string", STR_SKIP_NUL, bytes("41 00 42"), 8, 0,
     3, bytes("4100 0000 4200")},
    {"no input: nothing moves", 0, "", 8, 0, 0, ""},
    {"no input and no room: still no E2BIG", 0, "", 0, 0, 0, ""},
    {"extension Hangul, Hanja and a user-defined row in one call", 0, bytes("8141 FDFE C9A1 FEFE"),
     8, 0, 8, bytes("02AC 708A 00F7 BBF7")},
    {"illegal pair after a character", 0, bytes("41 B020"), 8, EILSEQ, 1, bytes("4100")},
    {"non-identical bits change nothing for this pair",
     DISCARD_NON_ID | HEX_NON_ID | TRANSLIT_NON_ID, bytes("41 B0A1"), 8, 0, 3, bytes("4100 00AC")},
};

TEST(ConversionLoop, Cases) {
    for (const LoopCase &k : kLoopCases) {
        SCOPED_TRACE(k.what);
        Converter c(k.flags);
        const icvtest::Call r = c.call(k.in, k.room);
        EXPECT_EQ(hex(r.out), hex(k.want_out));
        EXPECT_EQ(r.consumed, k.want_consumed);
        EXPECT_EQ(r.out_left, k.room - k.want_out.size());
        expect_outcome(r.result, r.err, k.want_err);
    }
}

TEST(ConversionLoop, EinvalResumesWithTheRestOfTheCharacter) {
    run_script({"41 B0, then B0 A1 again",
                0,
                {convert(bytes("41 B0"), bytes("4100"), EINVAL, 1),
                 convert(bytes("B0 A1"), bytes("00AC"))}});
}

// At every output room the first call stops at a whole character, escape
// group or restored byte, and calling again with room finishes the job.
TEST(ConversionLoop, EveryOutputRoom) {
    struct Piece {
        Bytes in, out;
    };
    const std::vector<Piece> pieces = {
        {"A", ucs2("A")},
        {bytes("B0 20"), ucs2("IL--B0IL--20")},
        {"IL--4a", bytes("4A")},
        {bytes("B0A1"), bytes("00AC")},
        {bytes("00"), bytes("0000")},
        {bytes("C7 41"), ucs2("IL--C7IL--41")},
        {"x", ucs2("x")},
    };
    Bytes input, whole;
    for (const Piece &p : pieces) {
        input += p.in;
        whole += p.out;
    }
    const int flags = HEX_ILLEGAL | UNHEX_ILLEGAL;
    for (size_t room = 0; room <= whole.size() + 1; ++room) {
        SCOPED_TRACE("room " + std::to_string(room));
        size_t consumed = 0, written = 0;
        for (const Piece &p : pieces) {
            if (written + p.out.size() > room) break;
            consumed += p.in.size();
            written += p.out.size();
        }
        Converter c(flags);
        const icvtest::Call first = c.call(input, room);
        EXPECT_EQ(hex(first.out), hex(whole.substr(0, written)));
        EXPECT_EQ(first.consumed, consumed);
        if (consumed == input.size()) {
            EXPECT_EQ(first.result, 0u);
        } else {
            EXPECT_EQ(first.result, kFailed);
            EXPECT_EQ(first.err, E2BIG);
        }
        const icvtest::Call rest = c.call(input.substr(first.consumed), 256);
        EXPECT_EQ(rest.result, 0u);
        EXPECT_EQ(hex(first.out + rest.out), hex(whole));
    }
}

TEST(ConversionLoop, NullHandle) {
    const icvtest::ModuleFile &m = module_file();
    char text[] = "A";
    char *in = text;
    size_t inleft = 1;
    char out[8];
    char *o = out;
    size_t outleft = sizeof out;

    errno = 0;
    EXPECT_EQ(m.iconv(nullptr, &in, &inleft, &o, &outleft), kFailed);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(in, text);
    EXPECT_EQ(inleft, 1u);
    EXPECT_EQ(o, out);
    EXPECT_EQ(outleft, sizeof out);

    errno = 0;
    EXPECT_EQ(m.iconv(nullptr, nullptr, nullptr, &o, &outleft), kFailed) << "reset form";
    EXPECT_EQ(errno, EBADF);

    errno = 0;
    m.close(nullptr);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace engine_test
