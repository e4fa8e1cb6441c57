# encoding_rs is a peer for comparison only. Its shim, a shared library that
# icv_bench loads when given --encoding-rs, is built for bench-report alone
# and only where cargo and Debian's vendored crate (librust-encoding-rs-dev)
# are present, so the normal build never runs cargo. The crate is copied into
# the build tree so that cargo's lock file and target folder stay out of the
# sources.

set(ICV_BENCH_CARGO_REGISTRY "/usr/share/cargo/registry" CACHE PATH
    "Vendored crates that the encoding_rs shim is built from, offline")
find_program(ICV_BENCH_CARGO cargo)
file(GLOB icv_bench_encoding_rs_dirs "${ICV_BENCH_CARGO_REGISTRY}/encoding_rs-0.8.*")
set(icv_bench_encoding_rs_args "")
set(icv_bench_encoding_rs_target "")
if(NOT ICV_BENCH_CARGO OR NOT icv_bench_encoding_rs_dirs)
    message(STATUS "icv bench: no cargo or no encoding_rs in ${ICV_BENCH_CARGO_REGISTRY}, "
                   "bench-report runs without encoding_rs")
    return()
endif()
list(GET icv_bench_encoding_rs_dirs 0 icv_bench_encoding_rs_dir)
get_filename_component(icv_bench_encoding_rs_version "${icv_bench_encoding_rs_dir}" NAME)

set(shim_src "${CMAKE_CURRENT_SOURCE_DIR}/encoding_rs_shim")
set(shim_dir "${CMAKE_CURRENT_BINARY_DIR}/encoding_rs_shim")
set(shim_lib "${shim_dir}/target/release/libicv_bench_encoding_rs.so")
configure_file("${shim_src}/cargo-config.toml.in" "${shim_dir}/cargo-config.toml" @ONLY)
add_custom_command(OUTPUT "${shim_lib}"
    COMMAND "${CMAKE_COMMAND}" -E copy "${shim_src}/Cargo.toml" "${shim_dir}/Cargo.toml"
    COMMAND "${CMAKE_COMMAND}" -E copy_directory "${shim_src}/src" "${shim_dir}/src"
    COMMAND "${ICV_BENCH_CARGO}" build --release --quiet --config cargo-config.toml
    WORKING_DIRECTORY "${shim_dir}"
    DEPENDS "${shim_src}/Cargo.toml" "${shim_src}/src/lib.rs" "${shim_src}/cargo-config.toml.in"
    COMMENT "Building the encoding_rs shim (${icv_bench_encoding_rs_version}) with cargo, offline"
    VERBATIM)
add_custom_target(icv_bench_encoding_rs DEPENDS "${shim_lib}")
set(icv_bench_encoding_rs_args --encoding-rs "${shim_lib}"
    --encoding-rs-version "${icv_bench_encoding_rs_version}")
set(icv_bench_encoding_rs_target icv_bench_encoding_rs)
