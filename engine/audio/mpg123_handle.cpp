/*
 * Creates libmpg123 decoder handles restricted to one sample encoding and frees them through the
 * deleter when their owner goes.
 */
#include "engine/audio/mpg123_handle.h"

#include <fmt/format.h>
#include <mpg123.h>

#include <cstddef>
#include <mutex>

void Mpg123Delete::operator()(mpg123_handle_struct* handle) const { mpg123_delete(handle); }

Result<Mpg123> NewMpg123(std::string_view source, int encoding)
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
    int status = MPG123_OK;
    Mpg123 handle(mpg123_new(nullptr, &status));
    if (!handle)
        return Error{fmt::format("{}: MP3 decoder unavailable ({})", source, mpg123_plain_strerror(status))};
    mpg123_param(handle.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    // Empties the list of accepted formats first, so that the loop below admits the requested
    // encoding alone and the library cannot pick another.
    mpg123_format_none(handle.get());
    const long* rates = nullptr;
    std::size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (std::size_t i = 0; i < rateCount; ++i)
        mpg123_format(handle.get(), rates[i], MPG123_MONO | MPG123_STEREO, encoding);
    return handle;
}
