// The HTTP timer's tick: every port advances its HTTP polling.
#include "app/Station.h"
#include "app/Timers.h"
#include "ports/cPort.h"

#include <memory>
#include <vector>

namespace orvane {

void Timer_HTTP_Timer()
{
    Station& st = station();
    const int32_t interval = st.Timers ? st.Timers->Timer_HTTP.interval() : 50;
    // A copy: a port's step may run code that changes the collection.
    const std::vector<std::shared_ptr<cPort>> ports = st.PortCollection;
    for (const auto& port : ports)
        if (port)
            port->CyclicHTTPCleanup(interval);
}

} // namespace orvane
