// encoding_rs's EUC-KR decoder (which is windows-949), through our small C
// interface crate in encoding_rs_shim/, loaded at run time: a peer for whole
// buffers and for one string with a decoder made for each call.

#ifndef ICV_BENCH_ENCODING_RS_CONVERTER_H
#define ICV_BENCH_ENCODING_RS_CONVERTER_H

#include <memory>
#include <string>

#include "converter.h"

namespace icv_bench {

// Null (and why in *why) when the shim does not load.
std::unique_ptr<Converter> load_encoding_rs_converter(const std::string &path, std::string *why);

}  // namespace icv_bench

#endif
