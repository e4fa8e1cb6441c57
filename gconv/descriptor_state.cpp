/*
 * Converts between the eight bytes a descriptor keeps and the record one call works on. Loading
 * and storing use the same shifts, so a change to one side needs its mirror in the other. Flags
 * and encodings are not packed; the caller supplies them at each load.
 */
#include "descriptor_state.h"

#include <string.h>

#include "module_support.h"
#include "ucs_common.h"

namespace {

static_assert(sizeof(mbstate_t) == sizeof(uint64_t));

constexpr int kCountBits = 3;
constexpr int kCodeBits = 7;
// Five codes of seven bits after the three count bits end at bit 37, just below kOwedTwoBit.
constexpr int kHeldMax = GENERIC_ESCAPE_LEN - 1;
constexpr int kOwedTwoBit = 38;
constexpr int kWordSetBit = 39;
constexpr int kDeliveredShift = 40;
constexpr int kOwedShift = 48;

}  // namespace

void load_call_state(call_state *cs, const step_config &c, uint32_t flags, const mbstate_t *saved) {
    uint64_t bits;
    memcpy(&bits, saved, sizeof(bits));
    memset(cs, 0, sizeof(*cs));
    cs->st.from_enc = c.from;
    cs->st.to_enc = c.to;
    cs->st.flags = flags;
    cs->st.pending_count = bits & ((1u << kCountBits) - 1);
    ICV_ASSERT(cs->st.pending_count <= kHeldMax);
    // Code 2, for example, comes from bits 17 to 23 (3 + 7 * 2 = 17).
    for (uint64_t i = 0; i < cs->st.pending_count; ++i)
        cs->st.pending[i] = (bits >> (kCountBits + kCodeBits * i)) & ((1u << kCodeBits) - 1);
    cs->delivered = (bits >> kDeliveredShift) & 0xFF;
    // With nothing delivered, owed_length keeps the zero from the memset.
    if (cs->delivered != 0) {
        cs->owed_length = (bits >> kOwedTwoBit) & 1 ? 2 : 1;
        cs->owed[0] = (bits >> kOwedShift) & 0xFF;
        cs->owed[1] = (bits >> (kOwedShift + 8)) & 0xFF;
    }
    cs->ucs2_word = (bits >> kWordSetBit) & 1 ? kAssignedBits : 0;
    // Only the UCS-2 side has private data; the engine never allocates it
    // here because the slot is already filled.
    if (c.from->init_udata != nullptr) cs->st.from_enc_udata = &cs->ucs2_word;
    // This points into *cs itself, so a copy of the record still refers to the original's word;
    // convert_inner's snapshot is sound because it is copied back into the same object.
    if (c.to->init_udata != nullptr) cs->st.to_enc_udata = &cs->ucs2_word;
}

void store_call_state(const call_state &cs, mbstate_t *saved) {
    // A larger value would spill into the neighbouring field.
    ICV_ASSERT(cs.st.pending_count <= kHeldMax && cs.delivered <= 0xFF &&
               (cs.ucs2_word == 0 || cs.ucs2_word == kAssignedBits) &&
               (cs.delivered == 0 || cs.owed_length == 1 || cs.owed_length == 2));
    uint64_t bits = cs.st.pending_count;
    for (uint64_t i = 0; i < cs.st.pending_count; ++i) {
        ICV_ASSERT(cs.st.pending[i] < (1u << kCodeBits));
        bits |= static_cast<uint64_t>(cs.st.pending[i]) << (kCountBits + kCodeBits * i);
    }
    if (cs.delivered != 0) {
        bits |= static_cast<uint64_t>(cs.delivered) << kDeliveredShift;
        bits |= static_cast<uint64_t>(cs.owed_length == 2) << kOwedTwoBit;
        bits |= static_cast<uint64_t>(cs.owed[0]) << kOwedShift;
        if (cs.owed_length == 2) bits |= static_cast<uint64_t>(cs.owed[1]) << (kOwedShift + 8);
    }
    bits |= static_cast<uint64_t>(cs.ucs2_word != 0) << kWordSetBit;
    memcpy(saved, &bits, sizeof(bits));
}
