//! One C function: decode a whole MS-CP949 buffer to UTF-16 code units with a
//! decoder made for this call, as a caller converting one string would.

use encoding_rs::{DecoderResult, EUC_KR};

/// Converts `n` bytes at `input` into at most `cap` code units at `out`
/// (native byte order, little-endian on the machines we bench). Returns the
/// units written, or usize::MAX when the input is malformed or does not fit.
///
/// # Safety
/// `input` must be readable for `n` bytes and `out` writable for `cap`
/// units, aligned for u16.
#[no_mangle]
pub unsafe extern "C" fn icv_bench_encoding_rs_decode(
    input: *const u8,
    n: usize,
    out: *mut u16,
    cap: usize,
) -> usize {
    let src = std::slice::from_raw_parts(input, n);
    let dst = std::slice::from_raw_parts_mut(out, cap);
    let mut decoder = EUC_KR.new_decoder_without_bom_handling();
    let (result, read, written) = decoder.decode_to_utf16_without_replacement(src, dst, true);
    match result {
        DecoderResult::InputEmpty if read == n => written,
        _ => usize::MAX,
    }
}
