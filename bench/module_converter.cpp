// One-shot is the module's own one-call entry point, _icv_iconvstr; reused
// is one _icv_iconv call on the handle kept open.

#include "module_converter.h"

#include <dlfcn.h>

#include <cstdio>

#include "iconv_loop.h"

namespace icv_bench {

namespace {

// T comes from the slot, so the field's declared signature in Module is the one the symbol is
// called with; it must match the library's.
template <class T>
bool bind(void *lib, const std::string &path, const char *name, T *slot) {
    *slot = reinterpret_cast<T>(dlsym(lib, name));
    if (*slot == nullptr) std::fprintf(stderr, "icv_bench: %s lacks %s\n", path.c_str(), name);
    return *slot != nullptr;
}

// Keeps one handle open from construction to destruction. reused and convert_windowed convert
// through it, while one_shot passes no handle at all. Module is held by reference, because the
// destructor still needs its close pointer.
class ModuleConverter final : public FullConverter {
  public:
    explicit ModuleConverter(const Module &m) : m_(m), cd_(m.open(nullptr)) {}
    ~ModuleConverter() override {
        if (ok()) m_.close(cd_);
    }
    // Both null and -1 count as a failed open; the destructor then skips close.
    bool ok() const { return cd_ != nullptr && cd_ != reinterpret_cast<void *>(-1); }
    const char *name() const override { return "ours"; }
    size_t one_shot(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        size_t il = n;
        size_t ol = cap;
        const size_t r = m_.iconvstr(reinterpret_cast<char *>(const_cast<unsigned char *>(in)), &il,
                                     reinterpret_cast<char *>(out), &ol, 0);
        // Input left over is a failure too, even when the call itself reports none. n - il is the
        // offset reached in the input.
        if (r == kFail || il != 0) {
            last_error = iconv_failure("_icv_iconvstr:", errno, n - il);
            return kFail;
        }
        // ol has been counted down to the room left: cap 64 with 44 left means 20 bytes written.
        return cap - ol;
    }
    size_t reused(const unsigned char *in, size_t n, unsigned char *out, size_t cap) override {
        char *ip = reinterpret_cast<char *>(const_cast<unsigned char *>(in));
        char *op = reinterpret_cast<char *>(out);
        size_t il = n;
        size_t ol = cap;
        if (m_.iconv(cd_, &ip, &il, &op, &ol) == kFail || il != 0) {
            last_error = iconv_failure("_icv_iconv:", errno, n - il);
            return kFail;
        }
        return cap - ol;
    }

  private:
    size_t convert_windowed(const unsigned char *in, size_t n, unsigned char *out, size_t cap,
                            size_t window) override {
        void *cd = cd_;
        // The lambda hides the module's handle and function pointer, so drive_iconv needs to know
        // only the four iconv arguments.
        auto conv = [this, cd](char **ip, size_t *il, char **op, size_t *ol) {
            return m_.iconv(cd, ip, il, op, ol);
        };
        return drive_iconv(conv, in, n, out, cap, window, &last_error);
    }
    const Module &m_;
    void *cd_;
};

}  // namespace

bool load_module(const std::string &path, Module *m) {
    // RTLD_NOW resolves the module's symbols here, so an unresolved one fails the load and not a
    // later timed call. RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    m->lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m->lib == nullptr) {
        std::fprintf(stderr, "icv_bench: cannot load %s: %s\n", path.c_str(), dlerror());
        return false;
    }
    // The chain stops at the first symbol that is missing, so only that one is reported and the
    // later slots are not filled.
    bool ok = bind(m->lib, path, "_icv_open", &m->open) &&
              bind(m->lib, path, "_icv_iconv", &m->iconv) &&
              bind(m->lib, path, "_icv_close", &m->close) &&
              bind(m->lib, path, "_icv_iconvstr", &m->iconvstr);
    m->table = static_cast<const cp949_pair *>(dlsym(m->lib, "uhang_uni_tbl"));
    return ok;
}

std::unique_ptr<Converter> open_module_converter(const Module &m) {
    auto c = std::make_unique<ModuleConverter>(m);
    // Returning null destroys c, whose destructor closes nothing in this case.
    if (!c->ok()) return nullptr;
    return c;
}

}  // namespace icv_bench
