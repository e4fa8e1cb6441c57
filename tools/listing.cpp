// Both forms of the listing come from the module directory's file names and
// the host's alias table; no module is loaded.

#include "listing.h"

#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "icv_host.h"
#include "icvconv_common.h"

namespace icvconv {

namespace {

using pair_list = std::vector<std::pair<std::string, std::string>>;

void collect(const char *first, const char *second, void *ctx) {
    static_cast<pair_list *>(ctx)->emplace_back(first, second);
}

// (from, to) of every module, or false after a message.
bool read_modules(pair_list &modules) {
    if (icv_list_modules(collect, &modules) >= 0) return true;
    std::fflush(stdout);
    message("%s", icv_last_error());
    return false;
}

// (alias, canonical), grouped by canonical name.
pair_list read_aliases() {
    pair_list aliases;
    icv_list_aliases(collect, &aliases);
    return aliases;
}

int list_iconv_form() {
    pair_list modules;
    if (!read_modules(modules)) return exit_usage;
    std::set<std::string> canonical, names;
    for (const auto &[from, to] : modules) {
        canonical.insert(icv_canonical_name(from.c_str()));
        canonical.insert(icv_canonical_name(to.c_str()));
    }
    names = canonical;
    for (const auto &[alias, target] : read_aliases())
        if (canonical.count(target)) names.insert(alias);
    for (const std::string &n : names) std::printf("%s//\n", n.c_str());
    return exit_ok;
}

int list_readable() {
    pair_list modules;
    std::printf("Modules in %s:\n", icv_module_dir());
    if (!read_modules(modules)) return exit_usage;
    for (const auto &[from, to] : modules) std::printf("  %s -> %s\n", from.c_str(), to.c_str());
    if (modules.empty()) std::printf("  (none)\n");
    // One line per encoding: "  CP949, UHC, ... -> MS-CP949".
    pair_list aliases = read_aliases();
    std::printf("Aliases (case is ignored):\n");
    for (size_t i = 0; i < aliases.size();) {
        std::string line = "  " + aliases[i].first;
        size_t j = i + 1;
        for (; j < aliases.size() && aliases[j].second == aliases[i].second; ++j)
            line += ", " + aliases[j].first;
        std::printf("%s -> %s\n", line.c_str(), aliases[i].second.c_str());
        i = j;
    }
    return exit_ok;
}

}  // namespace

int list_encodings(bool verbose) {
    return verbose ? list_readable() : list_iconv_form();
}

}  // namespace icvconv
