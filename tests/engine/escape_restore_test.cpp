// Escapes found in the input turned back into their bytes, in one call and
// split across calls.
#include "module_under_test.h"

namespace engine_test {
namespace {

// Feeds text holding IL--xx and NI--xx escapes to a handle and states the bytes that must come
// out, along with the error, the input consumed and the codes held. Held codes are input already
// consumed but not yet written, because they may still turn out to begin an escape. They stay with
// the handle between calls, so the first table shows how one call decides and the second that cuts
// in the input do not change the outcome. A script's steps therefore depend on their order.
constexpr int kIL = UNHEX_ILLEGAL;
// Each bit restores its own prefix and leaves the other as text. This holds for codes already held
// too: IL held under kIL, then a switch to kNI, makes the following --41 come out as the text
// IL--41.
constexpr int kNI = UNHEX_NON_ID;
constexpr int kBoth = UNHEX_ILLEGAL | UNHEX_NON_ID;

// One call each; a restored escape is its byte, written as it is.
const Script kOneCall[] = {
    {"IL--41 is the byte 41", kIL, {{.in = "IL--41", .out = bytes("41"), .held = 0}}},
    {"lower-case digits", kIL, {convert("IL--4a", bytes("4A"))}},
    {"mixed-case digits", kIL, {convert("IL--aF", bytes("AF"))}},
    {"a restored byte is not converted", kIL, {convert("IL--B0", bytes("B0"))}},
    {"IL--00 is one zero byte", kIL, {convert("IL--00", bytes("00"))}},
    {"the output may end on an odd byte", kIL, {convert("IL--41B", bytes("41 4200"))}},
    {"two escapes in a row", kIL, {convert("IL--41IL--42", bytes("41 42"))}},
    {"IL-x is ordinary text", kIL, {convert("IL-x", ucs2("IL-x"))}},
    {"a non-digit at the end: all six are text", kIL, {convert("IL--4G", ucs2("IL--4G"))}},
    {"IIL--41: the escape starts at the second I", kIL, {convert("IIL--41", ucs2("I") + "A")}},
    {"the prefix is case-sensitive", kIL, {convert("il--41Il--41", ucs2("il--41Il--41"))}},
    {"NI-- is text when only IL-- is restored", kIL, {convert("NI--41", ucs2("NI--41"))}},
    {"NI--41 under UNHEX_NON_ID", kNI, {convert("NI--41", bytes("41"))}},
    {"IL-- is text when only NI-- is restored", kNI, {convert("IL--41", ucs2("IL--41"))}},
    {"both kinds under both bits", kBoth, {convert("NI--41IL--42", bytes("41 42"))}},
    {"NIL--41: N is text, IL--41 restored", kBoth, {convert("NIL--41", ucs2("N") + "A")}},
    {"no restoring bit: text", 0, {convert("IL--41", ucs2("IL--41"))}},
    {"after a double-byte character", kIL, {convert(bytes("B0A1") + "IL--41", bytes("00AC 41"))}},
    {"a double-byte character is no digit",
     kIL,
     {convert("IL--" + bytes("B0A1"), ucs2("IL--") + bytes("00AC"))}},
    {"A1 41 is a pair, not the digit A",
     kIL,
     {convert("IL--4" + bytes("A141"), ucs2("IL--4") + bytes("A5C8"))}},
    {"NUL ends the attempt", kIL, {convert("IL--" + bytes("00"), ucs2("IL--") + bytes("0000"))}},
    {"an illegal pair ends the attempt, then stops the call",
     kIL,
     {{.in = "IL--4" + bytes("B020"), .out = ucs2("IL--4"), .err = EILSEQ, .consumed = 5}}},
    {"an illegal pair ends the attempt, then is escaped",
     kIL | HEX_ILLEGAL,
     {convert("IL-" + bytes("B020"), ucs2("IL-IL--B0IL--20"))}},
    {"a dropped pair does not join the text around it into an escape",
     kIL | DISCARD_ILLEGAL,
     {convert("IL--" + bytes("C741") + "41", ucs2("IL--41"))}},
    {"one byte of room is enough for a restored byte",
     kIL,
     {{.in = "IL--41", .out = bytes("41"), .room = 1}}},
    {"input ends inside an escape: all consumed, held, nothing written",
     kIL,
     {{.in = "IL--4", .out = "", .held = 5}}},
    {"a lone I is held", kIL, {{.in = "I", .out = "", .held = 1}}},
    {"a lone N is text when only IL-- is restored",
     kIL,
     {{.in = "N", .out = ucs2("N"), .held = 0}}},
};

// Several calls on one handle: the output does not depend on the cuts.
const Script kSplit[] = {
    {"IL--4 | 1xyz",
     kIL,
     {{.in = "IL--4", .out = "", .held = 5}, convert("1xyz", "A" + ucs2("xyz"))}},
    {"IL | x", kIL, {{.in = "IL", .out = "", .held = 2}, convert("x", ucs2("ILx"))}},
    {"IL | x with 3 bytes of room: E2BIG, both still held",
     kIL,
     {convert("IL", ""),
      {.in = "x", .out = "", .err = E2BIG, .consumed = 0, .room = 3, .held = 2},
      convert("x", ucs2("ILx"))}},
    {"IL | x with 4 bytes of room: IL written, no room for x",
     kIL,
     {convert("IL", ""),
      {.in = "x", .out = ucs2("IL"), .err = E2BIG, .consumed = 0, .room = 4, .held = 0},
      convert("x", ucs2("x"))}},
    {"one byte per call",
     kIL,
     {convert("I", ""),
      convert("L", ""),
      convert("-", ""),
      convert("-", ""),
      convert("4", ""),
      {.in = "1", .out = bytes("41"), .held = 0}}},
    {"an empty call keeps what is held",
     kIL,
     {convert("I", ""), {.in = "", .out = "", .held = 1}, convert("L--41", bytes("41"))}},
    {"I | IL--41: the held I is text, the escape is restored",
     kIL,
     {convert("I", ""), convert("IL--41", ucs2("I") + "A")}},
    {"NI | L--41: N is text, IL--41 restored",
     kBoth,
     {{.in = "NI", .out = "", .held = 2}, convert("L--41", ucs2("N") + "A")}},
    {"NI | L-: N is text, IL- may still become an escape",
     kBoth,
     {{.in = "NI", .out = "", .held = 2},
      {.in = "L-", .out = ucs2("N"), .held = 3},
      convert("-41", bytes("41"))}},
    {"N | I | L--41",
     kBoth,
     {convert("N", ""), convert("I", ""), convert("L--41", ucs2("N") + "A")}},
    {"IL | IL--41", kIL, {convert("IL", ""), convert("IL--41", ucs2("IL") + "A")}},
    {"IL-- | 4aIL: a byte, then a new escape held",
     kIL,
     {convert("IL--", ""), {.in = "4aIL", .out = bytes("4A"), .held = 2}}},
    {"IL-- | 4 | G", kIL, {convert("IL--", ""), convert("4", ""), convert("G", ucs2("IL--4G"))}},
    // A cut-short character might still continue the escape (in UCS-2LE it
    // can), so the held codes wait with it for the next chunk.
    {"IL | lone lead: EINVAL, IL still held, both written when the pair is whole",
     kIL,
     {convert("IL", ""),
      {.in = bytes("B0"), .out = "", .err = EINVAL, .consumed = 0, .held = 2},
      convert(bytes("B0A1"), ucs2("IL") + bytes("00AC"))}},
    {"IL--4 | illegal pair: IL--4 is text, then EILSEQ",
     kIL,
     {convert("IL--4", ""),
      {.in = bytes("B020"), .out = ucs2("IL--4"), .err = EILSEQ, .consumed = 0}}},
    {"held codes, then the restoring bit switched to the other kind",
     kIL,
     {convert("IL", ""), set_flags(kNI), convert("--41", ucs2("IL--41"))}},
    {"held codes and a reset without output: matching goes on",
     kIL,
     {convert("IL", ""),
      {.op = Op::reset_null_outbuf, .room = 0, .held = 2},
      convert("--41", bytes("41"))}},
};

// A restored escape is a single raw byte among two-byte characters, so IL--41B gives 41 42 00 and
// one byte of room is enough for IL--41. Where an attempt fails, its codes become text before the
// character that broke it is dealt with: IL--4 before B0 20 is written out and counted as
// consumed, 5 bytes, and the call then stops at the pair.
TEST(EscapeRestore, OneCall) {
    // Each script has to begin with nothing held: the one that ends with five codes held is
    // followed by one that expects exactly 1 after a lone I.
    for (const Script &s : kOneCall) run_script(s);
}

// Held codes go out together or not at all. IL needs 4 bytes, so with 3 bytes of room the call for
// x fails with E2BIG and both stay held; with 4 bytes IL is written, nothing is held, and x
// remains unconsumed for lack of room.
TEST(EscapeRestore, SplitAcrossCalls) {
    // What a step reports as consumed decides what the next one passes. Held codes are not sent
    // again, while a lone lead byte B0 is refused with EINVAL, left unconsumed, and sent again as
    // part of B0 A1.
    for (const Script &s : kSplit) run_script(s);
}

}  // namespace
}  // namespace engine_test
