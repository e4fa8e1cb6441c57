// Small helpers shared by the test areas: byte strings written as hex, and
// drivers that run conversion calls the way an iconv caller does while
// checking the pointer and count accounting of every call.
#ifndef ICV_TEST_SUPPORT_H
#define ICV_TEST_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace icvtest {

// Byte strings; std::string carries NUL bytes and compares bytewise.
using Bytes = std::string;

// What a conversion call returns when it fails: (size_t)-1.
constexpr size_t kFailed = static_cast<size_t>(-1);

// "41 00 00 AC"; "(empty)" for no bytes, so that a failed comparison is
// readable either way. Past max bytes the rest is " ..." (for messages
// about long inputs).
std::string hex(std::string_view bytes, size_t max = static_cast<size_t>(-1));

// The bytes written in hex, whitespace between them optional: "41 B0A1".
Bytes bytes(std::string_view hex_text);

// ASCII text as UCS-2LE: "IL" -> 49 00 4C 00.
Bytes ucs2(std::string_view ascii);

// Code units as UCS-2LE: {0xAC00} -> 00 AC. Each unit must be below 0x10000.
Bytes ucs2_units(std::initializer_list<uint16_t> units);
Bytes ucs2_units(const std::vector<unsigned> &units);

// One conversion call bound to a handle: iconv(3) without its first argument.
using IconvFn = std::function<size_t(char **inbuf, size_t *inleft, char **outbuf, size_t *outleft)>;

// One whole-string conversion with its flags bound: _icv_iconvstr without
// its last argument.
using IconvstrFn = std::function<size_t(char *in, size_t *inlen, char *out, size_t *outlen)>;

// errno is set to this before every call the helpers make, so a call that
// leaves errno alone reports it back.
constexpr int kUntouchedErrno = 9999;

// Outcome of one call.
struct Call {
    size_t result = 0;
    int err = 0;          // errno after the call
    size_t consumed = 0;  // input bytes consumed
    size_t in_left = 0;   // input count after the call
    size_t out_left = 0;  // output room after the call
    Bytes out;            // bytes written
    std::string problem;  // first accounting rule broken; empty when none
};

// One call with input (the bytes are copied into a buffer of exactly their
// size, never a null pointer, even when empty) and an output area of room
// bytes. Checks that pointers and counts moved together, that nothing
// beyond the room was touched, and that a failure set a conversion errno.
Call call(const IconvFn &fn, std::string_view in, size_t room);

// One whole-string conversion of in into room bytes, with the same copies,
// guard and checks as call(); consumed and in_left come from the input
// count, out from the output count.
Call one_shot(const IconvstrFn &fn, std::string_view in, size_t room);

// How a reset call passes its output area.
enum class ResetOut {
    buffer,       // outbuf -> pointer to room bytes
    null_outbuf,  // outbuf itself null
    null_ptr      // outbuf -> a null pointer
};

// A reset (null inbuf) with the given output; same checks as call().
Call reset(const IconvFn &fn, size_t room, ResetOut how = ResetOut::buffer);

// How a whole conversion is fed.
struct Feed {
    // Sizes of the input chunks in order; input left after them goes as one
    // last chunk. Empty: the whole input in one chunk.
    std::vector<size_t> chunks;
    // Output room of each call; null means room for anything.
    std::function<size_t()> room;
    // End with a reset given an output buffer, as a caller flushing does.
    bool final_reset = true;
};

struct Stop {
    int err;          // E2BIG, EINVAL or EILSEQ
    size_t consumed;  // input bytes consumed before it, from the start
    size_t written;   // output bytes before it
};

// Outcome of a whole conversion.
struct Conversion {
    Bytes out;
    std::vector<Stop> stops;  // every call that returned -1, in order
    int end_err = 0;          // 0, or EILSEQ/EINVAL when the input could not be finished
    size_t consumed = 0;      // input bytes consumed in all
    size_t non_id = 0;        // sum of the successful calls' results
    std::string problem;      // first broken rule; empty when none
};

// Runs a whole conversion as an iconv caller does: each chunk is passed
// with the bytes left unconsumed before it; E2BIG is answered by calling
// again with new room; EINVAL with input still to come is answered by
// passing the unconsumed bytes again with the next chunk. EILSEQ, or EINVAL
// at the very end, ends the input. Then the optional reset, retried on
// E2BIG. A call that makes no progress many times over is a problem.
Conversion convert(const IconvFn &fn, std::string_view input, const Feed &feed = {});

}  // namespace icvtest

#endif
