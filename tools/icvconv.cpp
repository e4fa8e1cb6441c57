// icvconv: converts text between encodings with the icv conversion modules,
// in the habits of iconv(1). Streams in constant memory unless --one-shot.
// This file runs the command: options, module, checks, conversion, in that
// order; --list is answered here too.

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "converter.h"
#include "icv_host.h"
#include "icvconv_common.h"
#include "options.h"
#include "output_sink.h"

using namespace icvconv;

namespace {

void print_pair(const char *from, const char *to, void *) {
    std::printf("  %s -> %s\n", from, to);
}

int list_modules() {
    std::printf("Modules in %s:\n", icv_module_dir());
    int n = icv_list_modules(print_pair, nullptr);
    if (n < 0) {
        std::fflush(stdout);
        message("%s", icv_last_error());
        return exit_usage;
    }
    if (n == 0) std::printf("  (none)\n");
    // One line per encoding: "  CP949, UHC, ... -> MS-CP949".
    std::vector<std::pair<std::string, std::string>> aliases;
    icv_list_aliases(
        [](const char *alias, const char *canonical, void *ctx) {
            static_cast<decltype(aliases) *>(ctx)->emplace_back(canonical, alias);
        },
        &aliases);
    std::printf("Aliases (case is ignored):\n");
    for (size_t i = 0; i < aliases.size();) {
        std::string line = "  " + aliases[i].second;
        size_t j = i + 1;
        for (; j < aliases.size() && aliases[j].first == aliases[i].first; ++j)
            line += ", " + aliases[j].second;
        std::printf("%s -> %s\n", line.c_str(), aliases[i].first.c_str());
        i = j;
    }
    return exit_ok;
}

// Refuses early what would otherwise fail halfway or clobber input.
int check_files(const options &o) {
    struct stat out_sb;
    bool out_exists = !is_stdio(o.output) && stat(o.output.c_str(), &out_sb) == 0;
    for (const std::string &name : o.inputs) {
        if (is_stdio(name)) continue;
        struct stat sb;
        if (stat(name.c_str(), &sb) != 0) {
            message("%s: %s", name.c_str(), std::strerror(errno));
            return exit_usage;
        }
        if (S_ISDIR(sb.st_mode)) {
            message("%s: %s", name.c_str(), std::strerror(EISDIR));
            return exit_usage;
        }
        if (out_exists && sb.st_dev == out_sb.st_dev && sb.st_ino == out_sb.st_ino) {
            message("%s: output file is also an input", o.output.c_str());
            return exit_usage;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char **argv) {
    options o;
    if (int st = parse_args(argc, argv, o); st >= 0) return st;
    if (o.module_dir && icv_set_module_dir(o.module_dir) != 0) {
        message("--module-dir: %s", std::strerror(errno));
        return exit_usage;
    }
    if (o.list) return list_modules();

    // The module first: a missing one must not leave a truncated output.
    int flags = o.one_shot ? 0 : (o.illegal | o.non_identical | o.restore);
    icv_t cd = flags ? icv_open_flags(o.to.c_str(), o.from.c_str(), flags)
                     : icv_open(o.to.c_str(), o.from.c_str());
    if (cd == ICV_FAILED) {
        message("%s%s", icv_last_error(), errno == EINVAL ? " (see icvconv --list)" : "");
        return exit_usage;
    }
    if (refuse_terminal_output(o.output, o.to, o.force)) {
        icv_close(cd);
        return exit_usage;
    }
    if (int st = check_files(o); st >= 0) {
        icv_close(cd);
        return st;
    }
    output_sink sink;
    if (!sink.open(o.output)) {
        icv_close(cd);
        return exit_usage;
    }
    int status = convert_inputs(o, cd, sink);
    if (!sink.close() && status == exit_ok) status = exit_usage;
    icv_close(cd);
    return status;
}
