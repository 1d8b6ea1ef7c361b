/*
 * Keeps the one window services object in use and the parameter block that says which alarm or
 * object a detail window is about. An opener calls SetBlockForAlarm or SetBlockForObject first and
 * makes its request on the same object afterwards. The recording instance copies part of the block
 * into each entry, so a block set too late would be recorded with the previous alarm.
 */
#include "alarms/presentation/WindowServices.h"

#include "alarms/cAlarm.h"
#include "foundation/Station.h"

namespace orvane {

namespace {

// Built on the first call, so start-up code in other source files can use it in any order. The
// pointer is not null after SetWindowServices either, which is why windowServices can dereference
// it unchecked.
std::shared_ptr<WindowServices>& installed()
{
    static std::shared_ptr<WindowServices> services = std::make_shared<RecordingWindowServices>();
    return services;
}

} // namespace

void WindowServices::SetBlockForAlarm(const std::shared_ptr<cAlarm>& alarm, int16_t listView,
                                      const std::string& listItem)
{
    // A null alarm leaves the whole previous block standing, including the station's translation
    // name.
    if (!alarm)
        return;
    Station& s = station();
    CurrentAlarm = alarm;
    CurrentListView = listView;
    CurrentListItem = listItem;
    s.CurrentTranslationName = alarm->m_TranslationFile;
    CurrentIDCode = alarm->m_IdCode;
    if (s.ViewTypeCodeInfo)
        CurrentTypeCode = alarm->m_TypeCode;
    CurrentCommentKey = alarm->m_TranslationFile + "/" + alarm->m_IdCode;
    CurrentCommentTitle = alarm->m_TranslatedIDCode + "/" + alarm->m_TranslatedTypeCode + "/" + alarm->m_AlarmCode;
    CurrentMapName = alarm->m_TranslatedMapName;
}

void WindowServices::SetBlockForObject(const std::string& translationName, const std::string& idCode,
                                       const std::string& mapName)
{
    station().CurrentTranslationName = translationName;
    CurrentAlarm.reset();
    CurrentListView = -1;
    CurrentListItem.clear();
    CurrentIDCode = idCode;
    CurrentCommentKey = translationName + "/" + idCode;
    CurrentTypeCode.clear();
    CurrentMapName = mapName;
}

void RecordingWindowServices::record(const char* what, std::string argument)
{
    Request r;
    r.What = what;
    r.Argument = std::move(argument);
    // Shares ownership: the alarm stays alive as long as this entry is kept, even after it has
    // left the collection.
    r.Alarm = CurrentAlarm;
    r.MapName = CurrentMapName;
    r.FollowedBySpeech = CurrentAlarmFollowedBySpeech;
    // A headless station runs for months: keep only the recent requests.
    if (Requests.size() >= 1000)
        Requests.erase(Requests.begin(), Requests.begin() + 500);
    // With 1000 entries held, the oldest 500 go first and this one makes 501, so positions and
    // references taken earlier do not survive.
    Requests.push_back(std::move(r));
}

std::vector<std::string> RecordingWindowServices::Names() const
{
    std::vector<std::string> names;
    names.reserve(Requests.size());
    for (const Request& r : Requests)
        names.push_back(r.What);
    return names;
}

WindowServices& windowServices()
{
    return *installed();
}

void SetWindowServices(std::shared_ptr<WindowServices> services)
{
    // Gives up this holder's share of the previous object, so a reference from windowServices()
    // must not be kept across this call.
    installed() = services ? std::move(services) : std::make_shared<RecordingWindowServices>();
}

RecordingWindowServices* recordedWindowRequests()
{
    return dynamic_cast<RecordingWindowServices*>(installed().get());
}

} // namespace orvane
