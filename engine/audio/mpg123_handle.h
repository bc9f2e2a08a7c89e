#pragma once

#include "engine/core/result.h"

#include <memory>
#include <string_view>

struct mpg123_handle_struct;

/// One libmpg123 decoder handle, set up the way every decoder of ours uses it: quiet (damaged
/// files are reported through our Error, not on stderr), gapless (the encoder's delay and
/// padding are cut, so a looping clip loops without a gap) and giving every rate in mono or
/// stereo in the one sample encoding asked for.
struct Mpg123Delete {
    void operator()(mpg123_handle_struct* handle) const;
};
using Mpg123 = std::unique_ptr<mpg123_handle_struct, Mpg123Delete>;

/// encoding is one of the library's MPG123_ENC_* values; source labels the error.
[[nodiscard]] Result<Mpg123> NewMpg123(std::string_view source, int encoding);
