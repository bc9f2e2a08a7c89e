/*
 * Pumps frames in a loop until the work is done, the limit passes or a frame asks to stop,
 * carrying its start time and expiry from call to call.
 */
#include "engine/runtime/game_time_hold.h"

#include <thread>
#include <utility>

GameTimeHold::GameTimeHold(std::function<bool()> outstanding, std::chrono::milliseconds limit)
    : outstanding(std::move(outstanding))
    , limit(limit)
{
}

bool GameTimeHold::Hold(const std::function<bool()>& frame)
{
    if (!outstanding()) {
        holdingSince.reset();
        expired = false;
        return false;
    }
    // Only the call that hits the limit returns true; later ones return false at once until the
    // work is seen done.
    if (expired)
        return false;
    // A hold cut short by a false frame keeps its start, so the next call gets only the rest of
    // the limit.
    if (!holdingSince)
        holdingSince = Clock::now();
    while (outstanding()) {
        if (Clock::now() - *holdingSince >= limit) {
            expired = true;
            return true;
        }
        if (!frame())
            return false;
        // Leaves the core to the threads doing the work.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    holdingSince.reset();
    return false;
}
