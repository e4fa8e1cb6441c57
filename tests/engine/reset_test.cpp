// Reset: a call without input writes held escape characters when it has an
// output buffer, and brings the handle back to its initial state.
#include "module_under_test.h"

namespace engine_test {
namespace {

// Under this flag, input that could still grow into an IL--hh escape is held back instead of
// written, so the table's rows about held codes all open the handle with it.
constexpr int kIL = UNHEX_ILLEGAL;

// The output argument itself is null here, while the next helper passes a valid argument that
// holds a null pointer. Neither gives the reset anywhere to write, hence no room.
Step reset_null_outbuf() {
    return {.op = Op::reset_null_outbuf, .room = 0};
}
Step reset_null_ptr() {
    return {.op = Op::reset_null_ptr, .room = 0};
}

// Each held code is written as one two-byte UCS-2 unit, so the exact rooms are twice the held
// count: 4 bytes for IL, 10 for IL--4. The failing rooms 3 and 9 are one byte short but could
// still take one and four units, so the empty output there shows that a reset writes all held
// codes or none.
const Script kResets[] = {
    {"fresh handle, null outbuf", 0, {reset_null_outbuf()}},
    {"fresh handle, outbuf holding a null pointer", 0, {reset_null_ptr()}},
    {"fresh handle, no room at all", 0, {reset_with(0, "")}},
    {"nothing held: writes nothing, whatever the room",
     kIL,
     {convert("A", ucs2("A")), reset_with(0, ""), reset_with(1, ""), reset_with(64, "")}},
    {"held IL written with exactly 4 bytes; a second reset writes nothing",
     kIL,
     {{.in = "IL", .out = "", .held = 2},
      {.op = Op::reset, .out = ucs2("IL"), .room = 4, .held = 0},
      reset_with(4, "")}},
    {"held IL and 3 bytes: E2BIG, nothing written, still held",
     kIL,
     {convert("IL", ""),
      {.op = Op::reset, .out = "", .err = E2BIG, .room = 3, .held = 2},
      {.op = Op::reset, .out = ucs2("IL"), .room = 4, .held = 0}}},
    {"a single held code is written too",
     kIL,
     {{.in = "I", .out = "", .held = 1},
      {.op = Op::reset, .out = ucs2("I"), .room = 2, .held = 0}}},
    {"held IL--4 needs 10 bytes",
     kIL,
     {convert("IL--4", ""),
      {.op = Op::reset, .out = "", .err = E2BIG, .room = 9, .held = 5},
      {.op = Op::reset, .out = ucs2("IL--4"), .room = 10, .held = 0}}},
    {"without an output buffer held codes stay held and matching goes on",
     kIL,
     {convert("IL", ""),
      {.op = Op::reset_null_outbuf, .room = 0, .held = 2},
      convert("--41", bytes("41"))}},
    {"same with an outbuf holding a null pointer",
     kIL,
     {convert("IL", ""),
      {.op = Op::reset_null_ptr, .room = 0, .held = 2},
      convert("--41", bytes("41"))}},
    {"held codes are written even when restoring was switched off",
     kIL,
     {convert("IL", ""), set_flags(0), {.op = Op::reset, .out = ucs2("IL"), .room = 4, .held = 0}}},
    {"after a reset a new escape starts from nothing",
     kIL,
     {convert("IL-", ""), reset_with(8, ucs2("IL-")), convert("-41", ucs2("-41"))}},
    {"no byte-order mark after a reset",
     0,
     {convert("A", ucs2("A")), reset_with(8, ""), convert("B", ucs2("B"))}},
    {"the handle goes on after a stop and a reset",
     0,
     {{.in = bytes("B020"), .out = "", .err = EILSEQ, .consumed = 0},
      reset_with(8, ""),
      convert("A", ucs2("A"))}},
};

TEST(Reset, Cases) {
    for (const Script &s : kResets) run_script(s);
}

// iconv's callers reset with either form: a null inbuf, or an inbuf that
// points at a null pointer.
TEST(Reset, AnInbufHoldingANullPointerIsAReset) {
    Converter c(kIL);
    // The x cannot begin an escape and is written at once; IL- stays held for the reset below.
    EXPECT_EQ(c.call("xIL-").out, ucs2("x"));
    char *in = nullptr;
    size_t inleft = 0;
    char out[16];
    char *outp = out;
    size_t outleft = sizeof out;
    EXPECT_EQ(icv_iconv(c.cd(), &in, &inleft, &outp, &outleft), 0u);
    // The call moves outp past what it wrote, so out to outp is exactly the three held codes, 6
    // bytes.
    EXPECT_EQ(hex(Bytes(out, outp)), hex(ucs2("IL-")));
    EXPECT_EQ(c.state()->pending_count, 0u);
    // Had IL- still been held, -41 would have completed IL--41 and come out as the single byte 41.
    EXPECT_EQ(hex(c.call("-41").out), hex(ucs2("-41")));
}

TEST(Reset, ClearsErrButLeavesErrno) {
    Converter c;
    EXPECT_EQ(c.call(bytes("B0 20")).err, EILSEQ);
    EXPECT_EQ(c.state()->err, EILSEQ);
    // Set by hand, so that the check after the reset does not depend on what the calls and macros
    // above left in errno.
    errno = EILSEQ;
    EXPECT_EQ(icv_iconv(c.cd(), nullptr, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(c.state()->err, 0);
}

TEST(Reset, KeepsTheFlags) {
    const int flags = 0x12340000 | UNHEX_ILLEGAL | HEX_ILLEGAL | STR_SKIP_NUL;
    Converter c(flags);
    // Leaves two codes held, so that the first reset has something to write.
    c.call("IL");
    c.reset();
    EXPECT_EQ(c.flags(), flags);
    c.reset(0, icvtest::ResetOut::null_outbuf);
    EXPECT_EQ(c.flags(), flags);
}

// The UCS-2LE byte-order word: assigned at the first write (even one that
// fails for room), cleared by a reset, and never a mark in the output.
TEST(Reset, ReinitialisesTheByteOrder) {
    Converter c(UNHEX_ILLEGAL);
    // Reads the word afresh through the handle at every use, keeping its low 12 bits.
    auto word = [&] { return *static_cast<uint32_t *>(c.state()->to_enc_udata) & 0xFFF; };
    EXPECT_EQ(word(), 0u);
    // One byte cannot take a two-byte unit.
    EXPECT_EQ(c.call("A", 1).err, E2BIG);
    EXPECT_EQ(word(), 0x111u);
    EXPECT_EQ(c.reset().result, 0u);
    EXPECT_EQ(word(), 0u);
    EXPECT_EQ(hex(c.call("A").out), hex(ucs2("A")));
    EXPECT_EQ(word(), 0x111u);

    // A reset that fails for room leaves the private data alone.
    c.call("IL");
    // IL needs 4 bytes. The failure comes before anything is reinitialised, so the codes are still
    // there for the reset with room 4, which then clears the word.
    EXPECT_EQ(c.reset(3).err, E2BIG);
    EXPECT_EQ(c.state()->err, E2BIG);
    EXPECT_EQ(word(), 0x111u);
    EXPECT_EQ(hex(c.reset(4).out), hex(ucs2("IL")));
    EXPECT_EQ(word(), 0u);
}

}  // namespace
}  // namespace engine_test
