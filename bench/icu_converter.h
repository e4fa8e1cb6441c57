// ICU's converter for Windows code page 949, a second peer; built only when
// ICU was found (ICV_BENCH_ICU).

#ifndef ICV_BENCH_ICU_CONVERTER_H
#define ICV_BENCH_ICU_CONVERTER_H

#include <memory>
#include <string>

#include "converter.h"

namespace icv_bench {

// Null when ICU does not open the converter. *note gets the line the report
// prints for ICU either way: its version and the converter used, or why not.
std::unique_ptr<Converter> open_icu_converter(std::string *note);

}  // namespace icv_bench

#endif
