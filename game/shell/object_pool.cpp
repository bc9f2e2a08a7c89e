/*
 * Sends pooled objects back to their pool and fires the activation hooks only on a real change of
 * state.
 */
#include "game/shell/object_pool.h"

void PooledObject::ReturnToPool()
{
    if (pool)
        pool->ReturnObject(*this);
}

void PooledObject::SetActive(bool value)
{
    if (active == value)
        return;
    active = value;
    if (value)
        OnActivated();
    else
        OnDeactivated();
}
