/*
 * Opens a file with TagLib, leaving the audio properties unread, and returns title and artist as
 * UTF-8 with surrounding blanks trimmed; a file TagLib cannot open, or one without a tag, gives
 * two empty strings.
 */
#include "tools/import/track_tags.h"

#include <taglib/fileref.h>
#include <taglib/tag.h>

namespace {

std::string Trimmed(const TagLib::String& text)
{
    std::string value = text.to8Bit(true);
    const auto first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const auto last = value.find_last_not_of(" \t\r\n");
    return value.substr(first, last - first + 1);
}

} // namespace

TrackTags ReadTrackTags(const std::filesystem::path& file)
{
    const TagLib::FileRef reference(file.c_str(), false);
    if (reference.isNull() || !reference.tag())
        return {};
    return {Trimmed(reference.tag()->title()), Trimmed(reference.tag()->artist())};
}
