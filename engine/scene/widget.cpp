/*
 * Links widgets to their node; changes marked before attachment are silently dropped.
 */
#include "engine/scene/widget.h"

#include "engine/scene/node.h"

#include <cassert>

Node& Widget::Owner() const
{
    assert(owner && "widget used before it was added to a node");
    return *owner;
}

void Widget::MarkChanged() const
{
    if (owner)
        owner->MarkChanged();
}
