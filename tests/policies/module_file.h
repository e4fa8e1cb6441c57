/* Drives a module file through its exported entry points, as a host does,
 * and helpers to write expected UCS-2LE text. */
#ifndef POLICIES_MODULE_FILE_H
#define POLICIES_MODULE_FILE_H

#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "generic_iconv.h"
#include "icv_module_file.h"
#include "icv_test_support.h"

namespace policies {

using icvtest::ModuleFile;

/* Test modules: CP949 to a UCS-2LE without Hangul syllables and "~", each
 * pointed at a different transliteration library. */
inline const ModuleFile &translit_module() {
    static const ModuleFile m(POLICIES_MODULE_TRANSLIT);
    return m;
}
inline const ModuleFile &nosym_module() {
    static const ModuleFile m(POLICIES_MODULE_NOSYM);
    return m;
}
inline const ModuleFile &missing_module() {
    static const ModuleFile m(POLICIES_MODULE_MISSING);
    return m;
}
/* The real pair, MS-CP949 to UCS-2LE. */
inline const ModuleFile &real_module() {
    static const ModuleFile m(POLICIES_REAL_MODULE);
    return m;
}

using icvtest::library_loaded;

/* One open handle, closed at the end of the scope. */
class Handle {
  public:
    Handle(const ModuleFile &m, int flags) : m_(m), cd_(m.open_attr(flags, nullptr)) {}
    ~Handle() {
        if (open()) m_.close(cd_);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    bool open() const { return cd_ != ICV_INVALID_HANDLE && cd_ != nullptr; }
    void *cd() const { return cd_; }
    const generic_iconv_state &state() const { return *static_cast<generic_iconv_state *>(cd_); }
    const ModuleFile &module() const { return m_; }

  private:
    const ModuleFile &m_;
    void *cd_;
};

/* What one conversion call did. */
struct Call {
    size_t result;
    int error;        // errno after the call
    std::string out;  // bytes written
    size_t consumed;  // input bytes consumed
    size_t room_left;
};

inline Call convert(const Handle &h, const std::string &input, size_t room) {
    std::string buf(room, '\0');
    char *in = const_cast<char *>(input.data());
    size_t inleft = input.size();
    char *out = buf.data();
    size_t outleft = room;
    errno = 0;
    const size_t r = h.module().iconv(h.cd(), &in, &inleft, &out, &outleft);
    const int e = errno;
    EXPECT_EQ(static_cast<size_t>(in - input.data()), input.size() - inleft);
    EXPECT_EQ(static_cast<size_t>(out - buf.data()), room - outleft);
    return {r, e, buf.substr(0, room - outleft), input.size() - inleft, outleft};
}

using icvtest::ucs2;

inline constexpr size_t kFailed = static_cast<size_t>(-1);

}  // namespace policies

#endif
