/*
 * Forwards play and stop requests to the sound manager when one already exists, and otherwise does
 * nothing; names go through Resolve on the way.
 */
#include "game/shell/play_sound_by_name.h"

#include "engine/scene/node.h"
#include "game/shell/sound_manager.h"

void PlaySoundByName::Play(std::string_view name) const
{
    if (SoundManager* manager = SoundManager::Existing())
        manager->PlaySound(Resolve(name), false);
}

void PlaySoundByName::PlayLooped(std::string_view name) const
{
    if (SoundManager* manager = SoundManager::Existing())
        manager->PlaySound(Resolve(name), true);
}

void PlaySoundByName::Stop(std::string_view name) const
{
    if (SoundManager* manager = SoundManager::Existing())
        manager->StopSound(Resolve(name));
}

std::string_view PlaySoundByName::Resolve(std::string_view name) const
{
    // An unattached component has no owner to name it, so an empty name stays empty.
    if (!name.empty() || !Attached())
        return name;
    return Owner().Name();
}
