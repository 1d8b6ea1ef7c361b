// The system timer's tick: the alarm sound, the relay output, the watch on
// the translation files, the import of service-mode files, the delayed and
// retried paging sends, the files held back while they could not be written
// and the release of held reset events.
#include "alarms/intake/ResetMatching.h"
#include "alarms/AlarmViews.h"
#include "alarms/store/EventStore.h"
#include "alarms/translation/LastEvents.h"
#include "alarms/translation/cIDCode.h"
#include "alarms/translation/cTranslate.h"
#include "app/MainLoop.h"
#include "app/NetworkStart.h"
#include "app/SoundDevice.h"
#include "app/Station.h"
#include "app/SystemTimer.h"
#include "app/Timers.h"
#include "app/TranslationReload.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/WaitingLogLines.h"
#include "network/PagingLink.h"
#include "platform/Cp1252.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"
#include "platform/Paths.h"
#include "platform/SerialControl.h"
#include "platform/SoundPlayer.h"
#include "platform/VbValue.h"

#include <memory>
#include <vector>

namespace orvane {

namespace {

int32_t systemTimerInterval()
{
    const Station& st = station();
    return st.Timers ? st.Timers->Timer_System.interval() : st.SystemTimerInterval;
}

// The player's commands are given with the timer off.
class SystemTimerOff {
public:
    SystemTimerOff()
    {
        MainTimers* t = station().Timers.get();
        if (t && t->SystemTimerEnabled()) {
            m_timers = t;
            t->Timer_System.stop();
        }
    }
    ~SystemTimerOff()
    {
        if (m_timers && m_timers->SystemTimerEnabled())
            m_timers->Timer_System.start();
    }
    SystemTimerOff(const SystemTimerOff&) = delete;
    SystemTimerOff& operator=(const SystemTimerOff&) = delete;

private:
    MainTimers* m_timers = nullptr;
};

void soundStep()
{
    Station& st = station();
    MainLoopState& loop = mainLoop();
    SoundPlayer& mm = soundPlayer();
    const int16_t state = st.AlarmSoundState;
    if (state == 0 && loop.SoundPlaying) {
        SystemTimerOff off;
        mm.Stop();
        loop.SoundPlaying = false;
        return;
    }
    if (state != 1 && state != 3 && state != 4)
        return;
    if (!loop.SoundPlaying) {
        loop.SoundPlaying = true;
        {
            SystemTimerOff off;
            mm.Prev();
            mm.Notify = true;
            mm.Wait = false;
            mm.Play();
        }
        if (state == 1)
            st.AlarmSoundState = 2;
        else if (state == 3)
            st.AlarmSoundState = 4;
    } else if (mm.Mode() != SoundPlayer::ModePlaying) {
        // The play ended without its notice: the next tick starts it again.
        loop.SoundPlaying = false;
    }
}

// Puts the relay port into the state open (true) or closed (false) unless it
// is in it; a failure is logged and otherwise treated as done.
void switchRelay(bool open)
{
    Station& st = station();
    if (!st.MSComm_Relay) {
        st.MSComm_Relay = std::make_shared<SerialControl>();
        st.MSComm_Relay->CommPort = st.RelayPort;
        st.MSComm_Relay->DeviceMapFile = FindPathNoCase(st.MainIniFile());
    }
    SerialControl& relay = *st.MSComm_Relay;
    if (relay.PortOpen() == open)
        return;
    const bool ok = relay.SetPortOpen(open);
    if (!ok || relay.PortOpen() != open)
        WriteLog(GetLanguageText(1046) + " (COM" + Str(st.RelayPort) + ")", LogFailure, LogKind::Station);
}

void relayStep(int32_t interval)
{
    Station& st = station();
    MainLoopState& loop = mainLoop();
    // At rest the port is open with RelayBehaviour 1, closed with 0.
    const bool restOpen = st.RelayBehaviour == 1;
    if (loop.RelayCountdown > 0) {
        --loop.RelayCountdown;
        if (loop.RelayCountdown == 0)
            switchRelay(restOpen);
    }
    if (!st.RelayTriggered)
        return;
    if (st.RelayPort >= 1) {
        const double ticks = interval > 0 ? double(st.RelayDelay) * 1000.0 / double(interval) : 1.0;
        loop.RelayCountdown = std::max<int32_t>(1, CLng(ticks));
        switchRelay(!restOpen);
    }
    st.RelayTriggered = false;
}

// True when the file's modification time can be read and differs from Stamp.
bool fileTimeChanged(const std::string& path, VbDate stamp)
{
    const QDateTime modified = FileModified(path);
    return modified.isValid() && ToVbDate(modified) != stamp;
}

void translationCheckStep(int32_t interval)
{
    Station& st = station();
    MainLoopState& loop = mainLoop();
    if (st.IsNetworkClient || st.AutoReloadTranslations <= 0)
        return;
    loop.TranslationCheckElapsed += interval;
    if (int64_t(loop.TranslationCheckElapsed) <= int64_t(st.AutoReloadTranslations) * 1000)
        return;
    // A reload under way reads the files as they are now.
    if (TranslationReloadUnderWay())
        return;
    bool changed = false;
    const std::vector<std::shared_ptr<cTranslate>> translations = st.TranslationCollection;
    for (const auto& tr : translations) {
        if (!tr)
            continue;
        if (tr->m_FileTimeStampIDCode != 0 && fileTimeChanged(IdCodeFilePath(tr->m_FileName), tr->m_FileTimeStampIDCode))
            changed = true;
        if (tr->m_FileTimeStampTypeCode != 0 &&
            fileTimeChanged(TypeCodeFilePath(tr->m_FileName), tr->m_FileTimeStampTypeCode))
            changed = true;
    }
    if (changed)
        ReloadTranslationsFromFiles();
    loop.TranslationCheckElapsed = 0;
}

const char* const TakenSuffix = ".ServiceIn$$$";

std::shared_ptr<cTranslate> loadedTranslation(std::string_view name)
{
    for (const auto& tr : station().TranslationCollection)
        if (tr && !tr->m_IsToBeDeleted && equalsNoCase(tr->m_FileName, name))
            return tr;
    return nullptr;
}

// Taken files that belong to no loaded translation are done with. One of a
// loaded translation is what a stop (or a kill) left of its import: the
// import goes on with it where the journal says.
void deleteServiceInLeftovers()
{
    const std::string data = FindPathNoCase(station().DataPath + "Data");
    const std::string_view suffix(TakenSuffix);
    for (const std::string& name : ListFiles(data, "*.ServiceIn$$$"))
        if (!loadedTranslation(std::string_view(name).substr(0, name.size() - suffix.size())))
            DeleteFile(data + "/" + name);
}

// One line of a service-mode file; true when it changed an object.
bool applyServiceInLine(const std::shared_ptr<cTranslate>& Translation, std::string_view line)
{
    Station& st = station();
    const std::string key = Translation->IdCodeKey(GetField(line, 0, ";"));
    const auto& positions = Translation->PositionsWithIdCodeKey(key);
    if (positions.empty())
        return false;
    int16_t mode = 0;
    if (!TryCInt(Val(GetField(line, 1, ";")), mode))
        return false;
    const std::shared_ptr<cIDCode> obj = Translation->m_IdCodes[size_t(positions.front())];
    obj->m_ServiceMode = mode;
    obj->m_ServicePeriodBegin = ParseStamp14(GetField(line, 2, ";"));
    obj->m_ServicePeriodEnd = ParseStamp14(GetField(line, 3, ";"));
    LogServiceModeChange("the file " + Translation->m_FileName + ".ServiceIn", *Translation, *obj, LogKind::Station);
    ObjectStateChanged(Translation, obj);
    if (st.IsNetworkServer)
        if (const auto& send = mainLoop().SendServiceModeToClients)
            send(Translation, obj);
    return true;
}

// The import of every translation's service-mode file, in collection order.
struct ServiceInImport {
    std::vector<std::shared_ptr<cTranslate>> translations;
    size_t next = 0;
    // The file at hand: taken, a piece of it read (its bytes from textAt
    // on), and where the next line starts in it.
    std::shared_ptr<cTranslate> at;
    std::string taken;
    std::string text;
    int64_t textAt = 0;
    int64_t pos = 0;
    bool textReachesEnd = false;
};

// A long file is read a piece at a time, never whole in one slice.
constexpr size_t ServiceInPieceBytes = size_t(256) << 10;

// The line of the taken file that starts at im.pos, read as far as needed;
// false at the end of the file. Next: where the line after it starts.
bool nextServiceInLine(ServiceInImport& im, std::string_view& line, int64_t& next)
{
    for (;;) {
        const size_t from = size_t(im.pos - im.textAt);
        if (im.text.find('\n', from) != std::string::npos || (im.textReachesEnd && from < im.text.size())) {
            size_t p = from;
            line = NextLine(im.text, p);
            next = im.textAt + int64_t(p);
            return true;
        }
        if (im.textReachesEnd)
            return false;
        // The unfinished line stays, the next piece goes after it.
        std::string piece;
        const int64_t end = im.textAt + int64_t(im.text.size());
        if (!ReadFilePiece(im.taken, end, ServiceInPieceBytes, piece) || piece.empty())
            im.textReachesEnd = true;
        im.text.erase(0, from);
        im.textAt = im.pos;
        im.text += piece;
    }
}

// Takes the translation's file over (or the one a stop left): false when
// there is nothing to import.
bool takeServiceInFile(ServiceInImport& im, const std::shared_ptr<cTranslate>& tr)
{
    const std::string data = FindPathNoCase(station().DataPath + "Data") + "/";
    std::string taken = FindPathNoCase(data + tr->m_FileName + TakenSuffix);
    int64_t from = 0;
    if (FileExists(taken)) {
        from = std::max<int64_t>(0, ServiceInApplied(*tr));
    } else {
        const std::string source = FindPathNoCase(data + tr->m_FileName + ".ServiceIn");
        taken = data + tr->m_FileName + TakenSuffix;
        // The file is taken over under another name, so a file the other
        // program writes meanwhile waits for the next import.
        if (!FileExists(source) || !RenameFile(source, taken))
            return false;
        JournalServiceInProgress(*tr, 0);
    }
    if (!FileExists(taken))
        return false;
    im.at = tr;
    im.taken = taken;
    im.text.clear();
    im.textAt = from;
    im.pos = from;
    im.textReachesEnd = false;
    return true;
}

void endServiceInFile(ServiceInImport& im)
{
    // The journal says the import is done before the file goes: a file
    // taken later starts from its beginning.
    JournalServiceInProgress(*im.at, -1);
    DeleteFile(im.taken);
    im.at.reset();
    std::string().swap(im.text);
}

bool importSlice(ServiceInImport& im, SliceBudget& budget)
{
    for (;;) {
        if (!im.at) {
            if (im.next >= im.translations.size()) {
                deleteServiceInLeftovers();
                return true;
            }
            const std::shared_ptr<cTranslate> tr = im.translations[im.next++];
            if (!tr || tr->m_IsToBeDeleted || !takeServiceInFile(im, tr))
                continue;
        }
        // A reload that took the translation away ends its import.
        if (im.at->m_IsToBeDeleted) {
            im.at.reset();
            continue;
        }
        for (;;) {
            if (budget.Spent())
                return false;
            std::string_view line;
            int64_t next = 0;
            if (!nextServiceInLine(im, line, next))
                break;
            const bool applied = applyServiceInLine(im.at, line);
            im.pos = next;
            // Lines are applied in file order, a later one for the same
            // object winning; each applied line and how far the file is
            // applied go to the journal in one write, so a stop or a kill
            // neither loses nor repeats a line.
            if (applied)
                JournalServiceInProgress(*im.at, im.pos);
        }
        endServiceInFile(im);
    }
}

void serviceImportStep(int32_t interval)
{
    Station& st = station();
    MainLoopState& loop = mainLoop();
    if (st.IsNetworkClient || !st.AutoExchangeServiceInfo)
        return;
    loop.ServiceImportElapsed += interval;
    if (loop.ServiceImportElapsed < ServiceImportPeriodMs || loop.ServiceImportJob.Running())
        return;
    loop.ServiceImportElapsed = 0;
    deleteServiceInLeftovers();
    auto im = std::make_shared<ServiceInImport>();
    im->translations = st.TranslationCollection;
    loop.ServiceImportJob.Start([im](SliceBudget& budget) { return importSlice(*im, budget); });
}

} // namespace

void ReloadTranslationsFromFiles()
{
    // Read a slice at a time while the station goes on; in place at once.
    StartTranslationReload([] {
        if (station().IsNetworkServer)
            ResendTranslationsToClients();
        WriteLog(GetLanguageText(1048), LogNormal, LogKind::Station);
    });
}

void Timer_System_Timer()
{
    const int32_t interval = systemTimerInterval();
    soundStep();
    relayStep(interval);
    translationCheckStep(interval);
    serviceImportStep(interval);
    NimbusSystemTimerTick(interval);
    WriteHeldBackFiles(interval);
    WriteWaitingLogLines(interval);
    ReleaseHeldResetEvents();
}

} // namespace orvane
