#pragma once

/// The phases of the loading screen; each has a "finished" flag in GameplayConstants.
enum class LoadingType { ConfigLoad = 0, NetworkLoad = 1, SongLoad = 2 };
