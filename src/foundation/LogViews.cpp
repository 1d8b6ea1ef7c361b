/*
 * Tells whether a ticked, captioned filter box names the port; with none ticked, no port matches.
 */
#include "foundation/LogViews.h"

#include "platform/Cp1252.h"

namespace orvane {

bool DebugView::isPortShown(std::string_view portName) const
{
    for (const PortFilter& f : m_filters)
        if (f.ticked && !f.caption.empty() && equalsNoCase(f.caption, portName))
            return true;
    return false;
}

} // namespace orvane
