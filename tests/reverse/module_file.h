/* The two module files of the CP949 pair, loaded the way a host loads them,
 * and the conversions the tests drive through them. */
#ifndef REVERSE_MODULE_FILE_H
#define REVERSE_MODULE_FILE_H

#include <errno.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "generic_iconv.h"
#include "icv_module_file.h"
#include "icv_test_support.h"

#if !defined(ICV_TEST_MODULE_DIR) || !defined(ICV_TEST_TRANSLIT_MODULE)
#error "ICV_TEST_MODULE_DIR and ICV_TEST_TRANSLIT_MODULE must name the built module files"
#endif

using bytes = std::string;

using module_file = icvtest::ModuleFile;

/* UCS-2LE to MS-CP949, the module under test, and its opposite number. */
inline module_file &reverse_module() {
    static module_file m(ICV_TEST_MODULE_DIR "/UCS-2LE%MS-CP949.so");
    return m;
}
inline module_file &forward_module() {
    static module_file m(ICV_TEST_MODULE_DIR "/MS-CP949%UCS-2LE.so");
    return m;
}

/* The module under test built to load the test transliteration library. */
inline module_file &translit_module() {
    static module_file m(ICV_TEST_TRANSLIT_MODULE);
    return m;
}

/* What one conversion call did. */
struct call_result {
    bytes out;
    size_t ret;
    int err;         /* errno after the call */
    size_t consumed; /* input bytes */
    size_t room_left;
};

/* One call on a fresh handle opened with flags; the output area is exactly
 * room bytes followed by a guard that must stay untouched. The output is
 * what lies before the caller's output pointer after the call. */
inline call_result convert_once(module_file &m, int flags, const bytes &in, size_t room) {
    constexpr char kGuard = '\x5A';
    void *cd = m.open_attr(flags, nullptr);
    if (cd == ICV_INVALID_HANDLE) std::abort();
    bytes input = in;
    bytes area(room + 1, kGuard);
    char *ip = input.data();
    size_t ileft = input.size();
    char *op = area.data();
    size_t oleft = room;
    errno = 0;
    call_result r;
    r.ret = m.iconv(cd, &ip, &ileft, &op, &oleft);
    r.err = errno;
    m.close(cd);
    r.consumed = input.size() - ileft;
    r.room_left = oleft;
    r.out.assign(area.data(), static_cast<size_t>(op - area.data()));
    // The bytes past the pointer are free room the call may have used as
    // scratch; past the room nothing may be touched.
    if (area[room] != kGuard || static_cast<size_t>(op - area.data()) != room - oleft)
        r.out = "<written past the room or miscounted>";
    return r;
}

/* A whole conversion on one handle: one call with all the input, then a
 * reset with an output buffer, which writes the start of an escape still
 * held at the end. Returns false (with err set) when either call fails. */
inline bool convert_whole(module_file &m, int flags, const bytes &in, bytes *out, int *err) {
    void *cd = m.open_attr(flags, nullptr);
    if (cd == ICV_INVALID_HANDLE) std::abort();
    bytes input = in;
    // An escape group is the largest output of a character: 12 output
    // characters for 2 input bytes, at most 2 bytes each.
    bytes area(input.size() * 12 + 16, '\0');
    char *ip = input.data();
    size_t ileft = input.size();
    char *op = area.data();
    size_t oleft = area.size();
    bool ok = m.iconv(cd, &ip, &ileft, &op, &oleft) != static_cast<size_t>(-1) && ileft == 0;
    if (ok) ok = m.iconv(cd, nullptr, nullptr, &op, &oleft) != static_cast<size_t>(-1);
    *err = ok ? 0 : errno;
    m.close(cd);
    out->assign(area.data(), static_cast<size_t>(op - area.data()));
    return ok;
}

/* A whole conversion on one handle fed in chunks that end at the given
 * offsets, as a caller reading a stream does: input a call leaves
 * unconsumed with EINVAL goes again at the front of the next chunk. Ends
 * with a reset with an output buffer. Returns false (with err set) on any
 * other failure, or when input is left over at the end. */
inline bool convert_in_chunks(module_file &m, int flags, const bytes &in,
                              const std::vector<size_t> &cuts, bytes *out, int *err) {
    void *cd = m.open_attr(flags, nullptr);
    if (cd == ICV_INVALID_HANDLE) std::abort();
    bytes area(in.size() * 12 + 16, '\0');
    char *op = area.data();
    size_t oleft = area.size();
    bytes carry;
    size_t from = 0;
    bool ok = true;
    for (size_t k = 0; ok && k <= cuts.size(); ++k) {
        const size_t to = k < cuts.size() ? cuts[k] : in.size();
        bytes chunk = carry + in.substr(from, to - from);
        from = to;
        char *ip = chunk.data();
        size_t ileft = chunk.size();
        if (m.iconv(cd, &ip, &ileft, &op, &oleft) == static_cast<size_t>(-1) && errno != EINVAL) {
            ok = false;
            *err = errno;
        }
        carry.assign(ip, ileft);
    }
    if (ok && !carry.empty()) {
        ok = false;
        *err = EINVAL;
    }
    if (ok && m.iconv(cd, nullptr, nullptr, &op, &oleft) == static_cast<size_t>(-1)) {
        ok = false;
        *err = errno;
    }
    if (ok) *err = 0;
    m.close(cd);
    out->assign(area.data(), static_cast<size_t>(op - area.data()));
    return ok;
}

using icvtest::hex;
using icvtest::ucs2;
using icvtest::ucs2_units;

#endif
