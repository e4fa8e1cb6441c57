// Random texts for the models' split tests: a few pieces chosen to cut
// escapes and characters at every place, joined at random.
#ifndef ICV_RANDOM_TEXT_H
#define ICV_RANDOM_TEXT_H

#include <random>
#include <vector>

#include "cp949_model.h"

namespace icvmodel {

// One to twelve of pieces, each drawn from rng.
inline Bytes random_text(std::mt19937 &rng, const std::vector<Bytes> &pieces) {
    Bytes text;
    const int count = 1 + static_cast<int>(rng() % 12);
    for (int i = 0; i < count; ++i) text += pieces[rng() % pieces.size()];
    return text;
}

}  // namespace icvmodel

#endif
