// Encoding names and their aliases, as module file names use them.

#include <strings.h>

#include "host_internal.h"
#include "icv_host.h"

namespace {

struct alias {
    const char *name;
    const char *canonical;
};

// Grouped by canonical name; icv_list_aliases relies on that order. UTF-16LE
// is deliberately absent: a UCS-2 module refuses surrogates, so calling it
// UTF-16 would promise what it cannot do.
constexpr alias aliases[] = {
    {"CP949", "MS-CP949"},   {"UHC", "MS-CP949"},         {"MS949", "MS-CP949"},
    {"MSCP949", "MS-CP949"}, {"WINDOWS-949", "MS-CP949"}, {"UCS2LE", "UCS-2LE"},
};
constexpr const char *canonical_names[] = {"MS-CP949", "UCS-2LE"};

}  // namespace

ICV_API const char *icv_canonical_name(const char *name) {
    if (!name) return name;
    for (const char *c : canonical_names)
        if (strcasecmp(name, c) == 0) return c;
    for (const alias &a : aliases)
        if (strcasecmp(name, a.name) == 0) return a.canonical;
    return name;
}

ICV_API int icv_list_aliases(icv_list_fn fn, void *ctx) {
    int n = 0;
    for (const alias &a : aliases) {
        if (fn) fn(a.name, a.canonical, ctx);
        ++n;
    }
    return n;
}
