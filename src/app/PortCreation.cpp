#include "app/PortCreation.h"

#include "app/Registry.h"
#include "app/Station.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "lists/DebugListModel.h"
#include "network/PagingLink.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "platform/files/PlainFileOpen.h"
#include "platform/VbValue.h"
#include "ports/cPort.h"

#include <algorithm>

namespace orvane {

namespace {

// A filter box starts ticked unless its stored value reads 0.
bool filterTicked(const std::string& caption)
{
    return Val(ReadRegistrySetting("Settings", "Check_Debug_Port_" + caption, "1")) != 0;
}

void raiseLongest(size_t length)
{
    Station& st = station();
    if (int32_t(length) > st.LongestPortNameLength)
        st.LongestPortNameLength = int16_t(std::min<size_t>(length, 32767));
}

} // namespace

void CreateReceiverPorts()
{
    Station& st = station();
    auto& filters = st.DebugList->filters();
    if (!st.IsNetworkClient) {
        // The base of a created port's file name (up to its first "."):
        // a second file with the same base is a copy of that port's file and
        // would drive the same line a second time.
        // A listing puts "Port1.bak.ini" before "Port1.ini": where the plain
        // file of a base exists, it is the port and every copy is skipped.
        // A folder (or a link to one) at a port file's name is no port's
        // settings: set aside and said, not passed over without a word (the
        // port would be missing with nothing to tell why).
        for (const std::string& folder : ListDirs(st.DataPath + "Settings", "Port*.ini"))
            (void)PlainFileIsAt(st.DataPath + "Settings/" + folder);
        const std::vector<std::string> files = ListFiles(st.DataPath + "Settings", "Port*.ini");
        std::vector<std::string> plainBases;
        for (const std::string& file : files)
            if (file.find('.') == file.size() - 4)
                plainBases.push_back(file.substr(0, file.size() - 4));
        const auto listed = [](const std::vector<std::string>& names, const std::string& name) {
            return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return equalsNoCase(n, name); });
        };
        std::vector<std::string> createdBases;
        for (const std::string& file : files) {
            const std::string portName = file.substr(0, file.size() - 4);
            const std::string base = GetField(file, 0, ".");
            if (toUpperCp1252(ReadPortIniString(portName, "General", "PortType", "NONE")) == "NONE")
                continue;
            const bool copy = portName.size() != base.size() && listed(plainBases, base);
            const bool duplicate = copy || listed(createdBases, base);
            if (duplicate) {
                WriteLog(GetLanguageText(TextPortFileSkipped) + " '" + file + "'", LogWarning, LogKind::Station);
                continue;
            }
            auto port = std::make_shared<cPort>();
            if (!port->InitializePort(portName))
                continue;
            const size_t index = st.PortCollection.size();
            if (index < size_t(DebugListModel::FilterCount)) {
                filters[index].caption = port->m_PortDescription;
                filters[index].ticked = filterTicked(port->m_PortDescription);
            }
            st.PortCollection.push_back(port);
            createdBases.push_back(base);
            raiseLongest(port->m_PortDescription.size());
        }
    }
    st.DebugPortCount = int16_t(std::min<size_t>(st.PortCollection.size(), DebugListModel::FilterCount));

    if (NimbusLinkListening() && st.DebugPortCount < DebugListModel::FilterCount) {
        auto& box = filters[size_t(st.DebugPortCount)];
        box.caption = "Nimbus";
        box.ticked = filterTicked("Nimbus");
        raiseLongest(6);
        ++st.DebugPortCount;
    }
}

} // namespace orvane
