// The module tells only how many input bytes of a call had no equivalent,
// not where they were; the first one is found again on a second handle with
// the same flags, which sees only the call's bytes: in blocks until one
// holds such a character, then that block character by character.

#include "non_identical_report.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "generic_iconv.h"
#include "icvconv_common.h"

namespace icvconv {

namespace {

constexpr size_t search_block = 4096;

}  // namespace

uint64_t non_identical_bytes(icv_t cd, size_t result) {
    // A module of another engine keeps no such state: then only a call that
    // succeeded tells.
    if (icv_can_transliterate(cd) < 0) return result == static_cast<size_t>(-1) ? 0 : result;
    auto *st = static_cast<const generic_iconv_state *>(icv_module_handle(cd));
    return st ? st->non_id_count : 0;
}

non_identical_report::~non_identical_report() {
    if (probe_ != ICV_FAILED) icv_close(probe_);
}

size_t non_identical_report::note(const unsigned char *p, size_t n, uint64_t bytes, bool locate) {
    if (bytes == 0) return n;
    bool first = bytes_ == 0;
    bytes_ += bytes;
    return first && locate ? first_in(p, n) : n;
}

// Converts up to n bytes at p on the probe, the output thrown away. Returns
// the count of bytes without an equivalent, or -1 where the probe stops
// (cut set for a character cut at the end, else input it finds illegal);
// consumed tells how far it got.
int64_t non_identical_report::count_in(const unsigned char *p, size_t n, size_t &consumed,
                                       bool &cut) {
    char *in = const_cast<char *>(reinterpret_cast<const char *>(p));
    size_t left = n;
    int64_t total = 0;
    while (left > 0) {
        char buf[4096];
        char *out = buf;
        size_t room = sizeof buf;
        size_t r = icv_iconv(probe_, &in, &left, &out, &room);
        int err = errno;
        total += static_cast<int64_t>(non_identical_bytes(probe_, r));
        if (r == static_cast<size_t>(-1)) {
            if (err == E2BIG) continue;
            cut = err == EINVAL;
            consumed = n - left;
            return total > 0 ? total : -1;
        }
    }
    consumed = n;
    return total;
}

size_t non_identical_report::first_in(const unsigned char *p, size_t n) {
    if (probe_ == ICV_FAILED) probe_ = icv_open_flags(to_.c_str(), from_.c_str(), flags_);
    if (probe_ == ICV_FAILED) return 0;
    icv_iconv(probe_, nullptr, nullptr, nullptr, nullptr);
    size_t pos = 0;
    while (pos < n) {
        size_t consumed = 0;
        bool cut = false;
        size_t len = std::min(search_block, n - pos);
        int64_t found = count_in(p + pos, len, consumed, cut);
        if (found > 0 || (found < 0 && consumed == 0)) break;
        pos += consumed;
    }
    // One character at a time: the shortest prefix that converts.
    icv_iconv(probe_, nullptr, nullptr, nullptr, nullptr);
    while (pos < n) {
        size_t consumed = 0;
        bool cut = true;
        int64_t found = -1;
        for (size_t k = 1; k <= n - pos && found < 0 && cut; ++k) {
            cut = false;
            found = count_in(p + pos, k, consumed, cut);
        }
        if (found > 0) return pos;
        pos += std::max<size_t>(consumed, 1);
    }
    return 0;
}

void non_identical_report::print_untransliterated() const {
    uint64_t chars = characters();
    std::fprintf(stderr,
                 "%s: warning: no transliteration library could be loaded, so %" PRIu64
                 " character%s without an equivalent in %s %s written as '?'\n",
                 prog, chars, chars == 1 ? "" : "s", icv_canonical_name(to_.c_str()),
                 chars == 1 ? "was" : "were");
}

void non_identical_report::print() const {
    uint64_t chars = characters();
    std::fprintf(stderr,
                 "%s: %s: %" PRIu64
                 " character%s without an equivalent in %s written as '?', "
                 "the first %s; choose --non-identical=replace (or discard, hex, translit) to "
                 "accept that\n",
                 prog, file_.c_str(), chars, chars == 1 ? "" : "s", icv_canonical_name(to_.c_str()),
                 where_.c_str());
}

}  // namespace icvconv
