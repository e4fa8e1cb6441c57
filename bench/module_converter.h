// The module under test, loaded from its file and driven only through its
// exported entry points ("ours" in the report).

#ifndef ICV_BENCH_MODULE_CONVERTER_H
#define ICV_BENCH_MODULE_CONVERTER_H

#include <memory>
#include <string>

#include "MS-CP949.h"
#include "converter.h"

namespace icv_bench {

struct Module {
    void *lib = nullptr;
    void *(*open)(const char *) = nullptr;
    size_t (*iconv)(void *, char **, size_t *, char **, size_t *) = nullptr;
    void (*close)(void *) = nullptr;
    size_t (*iconvstr)(char *, size_t *, char *, size_t *, int) = nullptr;
    const cp949_pair *table = nullptr;  // uhang_uni_tbl, for the naive loop
};

// False (and why on stderr) when the file does not load or lacks an entry
// point; the table is optional.
bool load_module(const std::string &path, Module *m);

// Null when the module does not open a handle. m must outlive it.
std::unique_ptr<Converter> open_module_converter(const Module &m);

}  // namespace icv_bench

#endif
