// Drop-file scan of a FILE port: placeholder until the drop-file intake is
// written (replace this file whole).
#include "ports/cPort.h"

namespace orvane {

void cPort::CheckForDropFile()
{
    m_PleaseCheckForFile = false;
}

} // namespace orvane
