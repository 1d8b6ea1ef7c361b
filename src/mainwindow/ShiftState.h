#pragma once
// The shift state of a key or mouse event as the windows' handlers take it:
// 1 Shift, 2 Ctrl, 4 Alt, added.
#include <qnamespace.h>

namespace orvane {

inline int ShiftState(Qt::KeyboardModifiers m)
{
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0);
}

} // namespace orvane
