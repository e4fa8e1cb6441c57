// A plain reference converter for the MS-CP949 -> UCS-2LE module, written
// from the behaviour the module promises and nothing else. It is the oracle
// of the fuzz targets and of the stress test: slow, obvious, one character
// at a time, always with ample output room (the one-shot form can also
// simulate a room limit, which is simple there because every character
// yields at most one code).
//
// It never looks at a handle: state is only what a caller of the module
// could know, the held start of an escape and the flags in force.
#ifndef ICV_CP949_MODEL_H
#define ICV_CP949_MODEL_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace icvmodel {

using Bytes = std::string;  // carries NUL bytes, compares bytewise

// Flag bits as the module documents them.
enum : uint32_t {
    kSkipNul = 0x0001,
    kReplaceIllegal = 0x0002,
    kDiscardIllegal = 0x0100,
    kHexIllegal = 0x0200,
    kUnhexIllegal = 0x0400,
    kDiscardNonId = 0x0800,
    kHexNonId = 0x1000,
    kUnhexNonId = 0x2000,
    kTranslitNonId = 0x4000,
};

enum class Stop {
    none,    // all input consumed (or held)
    nul,     // one-shot: ended successfully before a NUL
    eilseq,  // illegal input and no policy
    einval,  // input ends inside a character
    e2big,   // one-shot with a room limit only
};

const char *stop_name(Stop s);

// Value of a hexadecimal digit character, either case, or -1.
int hex_digit(uint32_t code);

// Ends the process: the model met a case its own rules rule out.
[[noreturn]] void model_broken(const char *what);

struct Result {
    Bytes out;            // bytes written
    size_t consumed = 0;  // input bytes consumed (held ones count as consumed)
    Stop stop = Stop::none;
};

// UCS-4 value of a CP949 internal code (single byte or lead*256+trail), or
// -1 when the code has none. Rows 0xC9 and 0xFE map onto U+F700..U+F7BB.
long cp949_value(uint32_t code);

// What reading one character at in[0..left) gives.
struct Read {
    enum Kind { character, illegal, truncated } kind;
    size_t len;     // bytes the character or the illegal sequence occupies
    uint32_t code;  // internal code (character only)
};
Read read_cp949(const unsigned char *in, size_t left);

// A stream conversion on one handle. convert() is one call with ample room
// on the given bytes; the result does not depend on how a text is cut into
// calls, and held escape characters come out with flush() (a reset given an
// output buffer) or with a later call that shows they start no escape.
class Stream {
  public:
    explicit Stream(uint32_t flags = 0) : flags_(flags) {}
    void set_flags(uint32_t flags) { flags_ = flags; }
    uint32_t flags() const { return flags_; }

    // limit: the caller's room ran out after that many input bytes. The
    // characters from there on are left for a later call, while the bytes
    // after the limit still decide whether held characters begin an escape
    // (as the module sees them before it stops). consumed then says where
    // the model stopped, which is the limit unless a character or an escape
    // straddles it.
    Result convert(const Bytes &in, size_t limit = SIZE_MAX);
    // Held characters written as the ordinary characters they are.
    Bytes flush();
    const Bytes &held() const { return held_; }

  private:
    uint32_t flags_;
    Bytes held_;  // the start of an escape (ASCII), at most five bytes
};

// Whole stream conversion: one call on all of the input, then a flush.
Result convert_all(const Bytes &in, uint32_t flags);

// _icv_iconvstr: only the two lowest flag bits count. room bounds the output
// as the caller's area does (E2BIG as the module reports it).
Result one_shot(const Bytes &in, int flags, size_t room = SIZE_MAX);

}  // namespace icvmodel

#endif
