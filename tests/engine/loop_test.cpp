// The conversion loop: pointer and count accounting, clean stops, NUL, errno.
#include "module_under_test.h"

namespace engine_test {
namespace {

// Output is counted in bytes, two for each character here: 41 B0A1 needs 4, so room 3 takes A,
// consumes 1 byte and fails with E2BIG. The end of the input is looked at before the room, which
// is why room 4 succeeds for the same bytes and empty input succeeds even in room 0. On any error,
// consumed points at the start of the character that could not be finished.
const CallCase kLoopCases[] = {
    {.what = "A and U+AC00 with room to spare",
     .in = bytes("41 B0A1"),
     .room = 8,
     .consumed = 3,
     .out = bytes("4100 00AC")},
    {.what = "input and output used up together",
     .in = bytes("41 B0A1"),
     .room = 4,
     .consumed = 3,
     .out = bytes("4100 00AC")},
    {.what = "room for A and one byte: the pair is not half written",
     .in = bytes("41 B0A1"),
     .room = 3,
     .err = E2BIG,
     .consumed = 1,
     .out = bytes("4100")},
    {.what = "room ends exactly after A while input remains",
     .in = bytes("41 B0A1"),
     .room = 2,
     .err = E2BIG,
     .consumed = 1,
     .out = bytes("4100")},
    {.what = "room 1: not even A fits",
     .in = bytes("41 B0A1"),
     .room = 1,
     .err = E2BIG,
     .consumed = 0,
     .out = ""},
    {.what = "room 0 with input: nothing moves",
     .in = bytes("41"),
     .room = 0,
     .err = E2BIG,
     .consumed = 0,
     .out = ""},
    {.what = "odd room keeps the characters that fit whole",
     .in = "ABC",
     .room = 5,
     .err = E2BIG,
     .consumed = 2,
     .out = ucs2("AB")},
    {.what = "lead byte at the end stops before it",
     .in = bytes("41 B0"),
     .room = 8,
     .err = EINVAL,
     .consumed = 1,
     .out = bytes("4100")},
    {.what = "lone lead byte: nothing consumed",
     .in = bytes("FF"),
     .room = 8,
     .err = EINVAL,
     .consumed = 0,
     .out = ""},
    {.what = "NUL converts like any character",
     .in = bytes("00"),
     .room = 8,
     .consumed = 1,
     .out = bytes("0000")},
    {.what = "NUL does not end an ordinary conversion",
     .in = bytes("41 00 42"),
     .room = 8,
     .consumed = 3,
     .out = bytes("4100 0000 4200")},
    {.what = "STR_SKIP_NUL means nothing outside a one-shot string",
     .flags = STR_SKIP_NUL,
     .in = bytes("41 00 42"),
     .room = 8,
     .consumed = 3,
     .out = bytes("4100 0000 4200")},
    {.what = "no input: nothing moves", .in = "", .room = 8, .consumed = 0, .out = ""},
    {.what = "no input and no room: still no E2BIG", .in = "", .room = 0, .consumed = 0, .out = ""},
    {.what = "extension Hangul, Hanja and a user-defined row in one call",
     .in = bytes("8141 FDFE C9A1 FEFE"),
     .room = 8,
     .consumed = 8,
     .out = bytes("02AC 708A 00F7 BBF7")},
    {.what = "illegal pair after a character",
     .in = bytes("41 B020"),
     .room = 8,
     .err = EILSEQ,
     .consumed = 1,
     .out = bytes("4100")},
    {.what = "non-identical bits change nothing for this pair",
     .flags = DISCARD_NON_ID | HEX_NON_ID | TRANSLIT_NON_ID,
     .in = bytes("41 B0A1"),
     .room = 8,
     .consumed = 3,
     .out = bytes("4100 00AC")},
};

TEST(ConversionLoop, Cases) {
    // Every case runs on a fresh handle for each lead length, so nothing one case leaves behind
    // can reach the next.
    for (const CallCase &k : kLoopCases) run_call_case(k);
}

// EINVAL leaves the lead byte with the caller and the handle does not remember it. The second call
// therefore has to start with B0 again; passing A1 alone would not complete the character.
TEST(ConversionLoop, EinvalResumesWithTheRestOfTheCharacter) {
    // Both steps share one handle, and the ASCII lead goes before the first step only.
    run_script({"41 B0, then B0 A1 again",
                0,
                {{.in = bytes("41 B0"), .out = bytes("4100"), .err = EINVAL, .consumed = 1},
                 convert(bytes("B0 A1"), bytes("00AC"))}});
}

// At every output room the first call stops at a whole character, escape
// group or restored byte, and calling again with room finishes the job.
TEST(ConversionLoop, EveryOutputRoom) {
    // The smallest stretch of input whose output is written whole or not at all.
    struct Piece {
        Bytes in, out;
    };
    // The outputs are 2, 24, 1, 2, 2, 24 and 2 bytes long, 57 in all. The restored byte 4A is a
    // single byte, so the characters after it start at odd offsets.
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
    // The first flag makes the two escape groups; the second turns IL--4a back into a byte, where
    // it would otherwise convert as six letters.
    const int flags = HEX_ILLEGAL | UNHEX_ILLEGAL;
    // Runs one past the full length, to cover both an exact fit and a spare byte.
    for (size_t room = 0; room <= whole.size() + 1; ++room) {
        SCOPED_TRACE("room " + std::to_string(room));
        size_t consumed = 0, written = 0;
        for (const Piece &p : pieces) {
            // The first piece that does not fit ends the count, even if a later one would. In room
            // 25, A takes 2 bytes and the 24-byte group fails, so 1 byte is consumed and 2 are
            // written, although the one-byte piece behind it would have fitted.
            if (written + p.out.size() > room) break;
            consumed += p.in.size();
            written += p.out.size();
        }
        Converter c(flags);
        const icvtest::Call first = c.call(input, room);
        EXPECT_EQ(hex(first.out), hex(whole.substr(0, written)));
        EXPECT_EQ(first.consumed, consumed);
        // True from room 57 on; any smaller room must report E2BIG.
        if (consumed == input.size()) {
            EXPECT_EQ(first.result, 0u);
        } else {
            EXPECT_EQ(first.result, kFailed);
            EXPECT_EQ(first.err, E2BIG);
        }
        // Continues on the same handle from the first unconsumed byte. If the first call took
        // everything, this input is empty and the call must still succeed.
        const icvtest::Call rest = c.call(input.substr(first.consumed), 256);
        EXPECT_EQ(rest.result, 0u);
        EXPECT_EQ(hex(first.out + rest.out), hex(whole));
    }
}

// The null handle, and the invalid one that a failed open returns and an
// unchecked caller passes on.
TEST(ConversionLoop, NullOrInvalidHandle) {
    const icvtest::ModuleFile &m = module_file();
    // The cast gives both elements of the list one type, which the loop needs to deduce it.
    for (void *cd : {static_cast<void *>(nullptr), ICV_INVALID_HANDLE}) {
        SCOPED_TRACE(cd == nullptr ? "null handle" : "invalid handle");
        char text[] = "A";
        char *in = text;
        size_t inleft = 1;
        char out[8];
        char *o = out;
        size_t outleft = sizeof out;

        // Cleared before each of the three calls, so that an EBADF left by an earlier one cannot
        // pass for a new one.
        errno = 0;
        EXPECT_EQ(m.iconv(cd, &in, &inleft, &o, &outleft), kFailed);
        EXPECT_EQ(errno, EBADF);
        // A refused call must leave both pointers and both counts as they were.
        EXPECT_EQ(in, text);
        EXPECT_EQ(inleft, 1u);
        EXPECT_EQ(o, out);
        EXPECT_EQ(outleft, sizeof out);

        errno = 0;
        // Null input asks for a reset, and the handle is still checked first.
        EXPECT_EQ(m.iconv(cd, nullptr, nullptr, &o, &outleft), kFailed) << "reset form";
        EXPECT_EQ(errno, EBADF);

        errno = 0;
        // Here errno is the only sign of the refusal that the test looks at.
        m.close(cd);
        EXPECT_EQ(errno, EBADF);
    }
}

}  // namespace
}  // namespace engine_test
