/*
 * Keeps the pointer through which station() finds the running state, and turns settings text into
 * the values the program reads. A new Station is not current until setCurrent is given it. The
 * static conversions touch no member; ApplySettingLimits then corrects the members in place, so it
 * has to run after the keys are read and the role flags are set. The folder getters look at the
 * role on each call.
 */
#include "foundation/Station.h"

#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Settings.h"
#include "platform/files/AppendDescriptor.h"
#include "platform/VbValue.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace orvane {

namespace {
Station* g_current = nullptr;

// An empty path stays empty, so names built on it are relative to the working directory rather
// than to the root.
std::string withSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}
} // namespace

// The generator starts from its standard default seed, so Rnd gives the same sequence in each run
// until Randomize is called.
Station::Station(std::string dataPath, std::string programPath)
    : DataPath(withSlash(std::move(dataPath))),
      ProgramPath(withSlash(std::move(programPath))),
      Language(std::make_unique<LanguageTable>()),
      m_random(5489u)
{
}

Station::~Station()
{
    if (ContinuousDebugFileNumber != 0)
        CloseDescriptor(ContinuousDebugFileNumber);
    // A station destroyed after another was made current leaves that other one in place.
    if (g_current == this)
        g_current = nullptr;
}

void Station::setCurrent(Station* station) { g_current = station; }
Station* Station::current() { return g_current; }

Station& station()
{
    if (!g_current) {
        std::fputs("orvane: no current station\n", stderr);
        std::abort();
    }
    return *g_current;
}

void Station::Randomize()
{
    Randomize(uint32_t(std::chrono::system_clock::now().time_since_epoch().count()));
}

void Station::Randomize(uint32_t seed) { m_random.seed(seed); }

double Station::Rnd()
{
    // 32 bits need just one draw of the generator per call.
    return std::generate_canonical<double, 32>(m_random);
}

bool Station::BoolSetting(std::string_view text) { return Val(text) != 0; }

bool Station::BoolSettingIsOne(std::string_view text) { return Val(text) == 1; }

void Station::ParsePrioRange(std::string_view text, int16_t& from, int16_t& to)
{
    // Tested before the search for a dash, which would split "-1" into an empty text and "1".
    if (text == "-1") {
        from = -1;
        to = -1;
        return;
    }
    const size_t dash = text.find('-');
    from = CInt(Val(text.substr(0, dash)));
    to = dash == std::string_view::npos ? 0 : CInt(Val(text.substr(dash + 1)));
    // "3-7" gives 3 to 7. A single "5" leaves to at 0, which is raised here to give 5 to 5; "7-3"
    // becomes 7 to 7.
    if (to < from)
        to = from;
}

std::string Station::NormalizeStatusList(std::string_view text)
{
    // "0, 1,2" becomes ",0,1,2,", so a search for ",1," finds the whole number and not a part of
    // 11.
    std::string out = ",";
    for (char c : text)
        if (c != ' ')
            out += c;
    out += ',';
    return out;
}

std::optional<uint32_t> Station::ParseBackColor(std::string_view text)
{
    text = TrimSpacesView(text);
    if (text.empty())
        return std::nullopt;
    return ColorTextToRgb(text);
}

void Station::SetMaxAlarms(int32_t maxAlarms, int32_t maxTestAlarms)
{
    // 5000 with -99 gives 2500 for both.
    if (maxTestAlarms == -99) {
        maxAlarms = CLng(double(maxAlarms) / 2.0);
        maxTestAlarms = maxAlarms;
    }
    MaxAlarms = maxAlarms;
    MaxTestAlarms = maxTestAlarms;
}

void Station::ApplySettingLimits()
{
    auto clamp32 = [](int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); };

    AlarmPictureTime = clamp32(AlarmPictureTime, -1, 60000);
    SpeechPictureTime = clamp32(SpeechPictureTime, -1, 60000);
    if (AutoAckRepeatedEvents < 0)
        AutoAckRepeatedEvents = 0;
    // A value out of range falls back to 0, not to the nearest limit: 5 becomes 0, not 4.
    if (AutoAckResetEvents > 4 || AutoAckResetEvents < 0)
        AutoAckResetEvents = 0;
    if (AutoAckResetEventsTimeout <= 0)
        AutoAckResetEventsTimeout = 1;
    if (AutoReloadTranslations >= 1 && AutoReloadTranslations <= 4)
        AutoReloadTranslations = 5;
    if ((NimbusDelayAndWaitForAck >= 1 && NimbusDelayAndWaitForAck <= 4) || NimbusDelayAndWaitForAck < 0)
        NimbusDelayAndWaitForAck = 5;
    if (NimbusDelayAndWaitForAck == 0)
        NimbusRetryFailedTransmissions = false;
    if (SmallCommentSize > 128)
        SmallCommentSize = 128;
    if (SmallCommentSize < 0)
        SmallCommentSize = 0;
    if (UnAssociatedResetEventsTimeout < 0)
        UnAssociatedResetEventsTimeout = 0;
    if (MaxTestAlarms == -99)
        SetMaxAlarms(MaxAlarms, MaxTestAlarms);
    MSMQFormatName = std::string(TrimSpacesView(MSMQFormatName));
    MSMQLabel = std::string(TrimSpacesView(MSMQLabel));
    MSMQBody = std::string(TrimSpacesView(MSMQBody));

    // The role rules come last so that they override whatever the keys gave.
    if (RunningAsService) {
        AlarmPictureTime = -1;
        SpeechPictureTime = -1;
        AlarmPopup = false;
        AlarmSound = 0;
        AutoViewComment = false;
        AutoViewMap = false;
    }
    if (IsNetworkClient) {
        NimbusPort = -1;
        PrinterPort = -1;
        RelayPort = -1;
    }
}

std::string Station::LogFilesFolder() const
{
    return DataPath + (IsNetworkClient ? "LogFiles_Client/" : "LogFiles/");
}

std::string Station::AlarmFilesFolder() const
{
    return DataPath + (IsNetworkClient ? "AlarmFiles_Client/" : "AlarmFiles/");
}

std::string Station::MainIniFile() const { return DataPath + "Settings/Orvane.INI"; }

} // namespace orvane
