// Listing of the module files in the module directory, by name only.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host_internal.h"
#include "icv_host.h"

using namespace icv_host_detail;

namespace {

// An open looks for the file of the canonical names, so a file named by an
// alias or in another case ("cp949%UCS-2LE.so") is never loaded.
bool reachable_name(const std::string &name) {
    return usable_name(name.c_str()) && name == icv_canonical_name(name.c_str());
}

}  // namespace

ICV_API int icv_list_modules(icv_list_fn fn, void *ctx) {
    const char *dir = icv_module_dir();
    DIR *d = opendir(dir);
    if (!d) {
        int err = errno;
        set_error("cannot read module directory %s: %s", dir, std::strerror(err));
        errno = err;
        return -1;
    }
    std::vector<std::string> names;
    while (struct dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() <= 3 || n.compare(n.size() - 3, 3, ".so") != 0) continue;
        // Only pairs an open can ask for.
        const size_t pct = n.find('%');
        if (pct == std::string::npos || !reachable_name(n.substr(0, pct)) ||
            !reachable_name(n.substr(pct + 1, n.size() - 3 - pct - 1)))
            continue;
        std::string full = std::string(dir) + "/" + n;
        struct stat sb;
        if (stat(full.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) continue;
        names.push_back(std::move(n));
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string &n : names) {
        size_t pct = n.find('%');
        std::string from = n.substr(0, pct);
        std::string to = n.substr(pct + 1, n.size() - 3 - pct - 1);
        if (fn) fn(from.c_str(), to.c_str(), ctx);
    }
    return static_cast<int>(names.size());
}
