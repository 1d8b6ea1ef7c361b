/*
 * Builds the surroundings a fuzz target runs in: one station on a temporary folder, kept in
 * function statics and made at the first call, and ports that hand their events to a function.
 * NewPort calls RunStation itself, so a target may start with either. Splitting an input needs no
 * station.
 */
#include "FuzzStation.h"

#include "platform/Paths.h"

#include <QCoreApplication>
#include <QTemporaryDir>

namespace orvane::fuzz {

Station& RunStation()
{
    // QCoreApplication keeps references to argc and argv, so both must live as long as it does.
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir folder;
    static const std::string path = [] {
        const std::string p = folder.path().toStdString() + "/";
        for (const char* sub : {"Settings", "Data", "Data/Events", "LogFiles", "AlarmFiles"})
            MakeDir(p + sub);
        return p;
    }();
    static ScopedStation station(path);
    return station.get();
}

std::shared_ptr<cPort> NewPort(std::function<void(const AppendAlarmArgs&)> events)
{
    RunStation();
    if (!events)
        events = [](const AppendAlarmArgs&) {};
    // The hook is set without naming a port, so it isn't tied to the one made below.
    SetAppendAlarmHookForTests(std::move(events));
    auto p = std::make_shared<cPort>();
    p->m_PortName = "PortFuzz";
    p->m_PortDescription = "Fuzz";
    return p;
}

std::vector<std::string> SplitInput(const uint8_t* data, size_t size, size_t parts)
{
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> out;
    size_t from = 0;
    while (out.size() + 1 < parts) {
        const size_t nul = all.find('\0', from);
        if (nul == std::string_view::npos)
            break;
        out.emplace_back(all.substr(from, nul - from));
        from = nul + 1;
    }
    // With three parts, "a NUL b NUL c NUL d" gives "a", "b" and "c NUL d".
    out.emplace_back(from <= all.size() ? all.substr(from) : std::string_view());
    out.resize(parts);
    return out;
}

} // namespace orvane::fuzz
