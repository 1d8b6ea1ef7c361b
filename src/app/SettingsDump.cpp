/*
 * Writes the station's loaded settings and what the start built from them into one text, a
 * "name=value" line for each entry. The text form of a value follows from its type, through the
 * overloads of one small collector. The order is fixed: command line and network values, the two
 * settings blocks, the end of start-up, then ports, filter boxes, translations and the alarm
 * count. The station is only read, and its debug list must exist by then, since it is used without
 * a check.
 */
#include "app/SettingsLoad.h"
#include "app/Station.h"
#include "alarms/translation/cTranslate.h"
#include "lists/DebugListModel.h"
#include "ports/cPort.h"

#include <cstdio>

namespace orvane {

namespace {

// The overloads end, directly or through one another, in the string one, which alone appends, so
// the form of a line is decided in one place. A field of type double or size_t matches no overload
// better than the others and does not compile until it gets its own.
class Dump {
public:
    void add(const char* name, const std::string& value) { m_text += std::string(name) + "=" + value + "\n"; }
    // Needed for literals: without it a const char* would turn into bool before it turned into
    // std::string, and the line would read "True".
    void add(const char* name, const char* value) { add(name, std::string(value)); }
    void add(const char* name, bool value) { add(name, value ? "True" : "False"); }
    void add(const char* name, int16_t value) { add(name, std::to_string(value)); }
    void add(const char* name, int32_t value) { add(name, std::to_string(value)); }
    void add(const char* name, float value)
    {
        // "%g" keeps six significant digits and drops trailing zeros: 720.0 gives "720" and 8.25
        // gives "8.25".
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", double(value));
        add(name, buf);
    }
    // A colour that is not set gives an empty value, which keeps it apart from black, "000000".
    void add(const char* name, const std::optional<uint32_t>& color)
    {
        add(name, color ? rgb(*color) : std::string());
    }
    void add(const char* name, const std::optional<float>& value)
    {
        if (value)
            add(name, *value);
        else
            add(name, "");
    }
    static std::string rgb(uint32_t color)
    {
        // The mask holds the number to six digits, so with the closing NUL it fits the eight
        // bytes; 0xFF gives "0000FF".
        char buf[8];
        std::snprintf(buf, sizeof buf, "%06X", unsigned(color & 0xFFFFFF));
        return buf;
    }
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

} // namespace

// No settings file is read here. A value shows as the station holds it, after defaults, range
// checks and client overrides, which may differ from the text in the file.
std::string DumpSettings()
{
    const Station& st = station();
    Dump d;
// The field's own name becomes the name of the line, so renaming a field also renames its line in
// the dump.
#define D(name) d.add(#name, st.name)
    D(DataPath); D(ProgramPath); D(RunningAsService); D(IsNetworkClient); D(IsNetworkServer);
    D(IgnoreMultipleInstances); D(DisablePorts); D(SpeedUpAliveTest);
    D(FloatingDebugWindow); D(FloatingSysLogWindow);
    D(ServerAddress); D(ClientAddresses); D(NetworkPort); D(NetworkKeepAliveInterval);
    D(NetworkReconnectInterval); D(NetworkTimeout); D(AutoLoginUserName);
    // Only whether a password is set is shown, not its text.
    d.add("AutoLoginPassword", st.AutoLoginPassword.empty() ? "" : "(set)");
    D(LogTraffic); D(ViewLoginFormAutomatically);
    // Settings block one.
    D(ToolBar); D(LogViewSize); D(MaxAlarms); D(MaxTestAlarms); D(MaxAlarmDays); D(WidthForNumber);
    D(AlarmColorBehaviour);
    for (int n = 0; n < 10; ++n) {
        // The temporary name lives until the call ends, and add copies it, so passing c_str() is
        // enough.
        d.add(("ColorStateForeColors(" + std::to_string(n) + ")").c_str(), Dump::rgb(st.ColorStateForeColors[size_t(n)]));
        d.add(("ColorStateBackColors(" + std::to_string(n) + ")").c_str(), Dump::rgb(st.ColorStateBackColors[size_t(n)]));
    }
    D(CreateLogFile); D(CreateTypeLogFiles); D(CreateObjectLogFiles); D(ObjectLogFileDateFormat);
    D(ObjectLogFileTimeFormat); D(ObjectLogFileFormat); D(ResetAliveTestTimers); D(ResetAliveTest2Timers);
    D(ContinousDebugToFile); D(ContinousDebugFormatAsHex); D(ViewAliveTestStatusInTree);
    D(AutoReloadTranslations); D(AutoExchangeServiceInfo); D(AutoAckRepeatedEvents);
    D(SendNotTranslatedToOldAlarms); D(AutoCloseResetEvents); D(AutoAckResetEvents);
    D(AutoAckResetEventsTimeout); D(UnAssociatedResetEventsTimeout);
    D(AlarmPictureTime); D(AlarmPictureUseSoundPrio); D(SpeechPictureTime);
    D(EditApp); D(TypeAndIDCodeEditApp); D(DataCodeEditApp); D(UseDynamicFormForObjectInfo);
    D(AlarmCopyDelimiter); D(LogFileSavePeriod); D(ShowInTaskBar); D(MatchCLIDIfExisting); D(SystemTimerInterval);
    D(AlarmPopup); D(AutoViewComment); D(AutoViewMap); D(AutoViewMapKeyPresent); D(AutoViewCommentKeyPresent);
    D(AlarmSound); D(AlarmSoundFile); D(AlarmLogFileName);
    D(ListBackColor); D(DebugForeColor); D(DebugBackColor);
    D(AliveTestDebug); D(AliveTestBehaviour); D(AliveTestType); D(AliveTestTypeReset); D(AliveTest2Behaviour);
    D(AliveTest2Type); D(AliveTest2TypeReset); D(AliveTest2ResetTimerPrio); D(SIADecodeErrorType);
    // FullDiskReserveKB stands among the values of block one here, although ReadSettingsBlockTwo
    // is what reads it.
    D(SIAAsciiBlockAsSeparateEvent); D(WaitForMLR2SIAASCIIBlockTimeout); D(FullDiskReserveKB); D(TestTelegramAlarmCode);
    D(TestTelegramRestoreCode); D(ZeroTrimObjectId); D(AlwaysShowLastAlarm);
    {
        // The layout's entries are NUL-separated; shown with "|" between them.
        std::string layout = st.ObjectInfoEditFormText;
        // Only the copy is changed; the station keeps its NULs. Two entries "A" and "B" show as
        // "A|B", and a NUL after the last one would show as a bar too.
        for (char& c : layout)
            if (c == '\0')
                c = '|';
        d.add("ObjectInfoEditFormText", layout);
    }
    D(NimbusPort); D(StatusToBePassedToNimbus); D(NimbusClientAddresses);
    // Settings block two.
    D(Menu_Show_SysLog); D(Menu_Show_Debug); D(DebugShown); D(Menu_Show_IdCodes); D(Menu_Show_Types);
    D(Menu_Show_DataCodes); D(Menu_Show_TabAutomatic); D(FullRowSelect); D(FontName); D(StatusBarFontSize);
    D(StatusBarForeColor); D(StatusBarBackColor); D(AllowEdit);
    // The two ticks live in the debug list and not in the station, so their names are written out
    // instead of going through the macro.
    d.add("Check_Debug_HexCode", st.DebugList->hexCode);
    d.add("Check_Debug_ShowLastRow", st.DebugList->showLastRow);
    D(ViewTypeCodeInfo); D(ViewStatusAsNumber); D(ViewDynamicFormInAlarmComment);
    D(SoundPrioFrom); D(SoundPrioTo); D(RelayPrioFrom); D(RelayPrioTo); D(RelayBehaviour); D(RelayDelay); D(RelayPort);
    D(PrinterPort); D(ContinousPrinterFormat); D(DumpPrinterFormat); D(PrinterISO2DOS); D(PrinterDateFormat);
    D(PrinterTimeFormat); D(PrintLastDayUnackedAutomatically); D(PrintLastDayAckedAutomatically);
    D(AlarmDateFormat); D(AlarmTimeFormat); D(UnackedStatusBarFormat); D(AckedStatusBarFormat);
    D(UnackedStatusBarHeight); D(AckedStatusBarHeight);
    D(AlarmFileFormat); D(AlarmLogFileDateFormat); D(AlarmLogFileTimeFormat); D(AlarmLogFileFileFormat);
    D(AlarmLogFileCyclicWritePeriod); D(AlarmLogFileCyclicWriteString); D(ArchiveLogFileTimeFormat);
    D(NimbusCyclicLineFeedPeriod); D(NimbusCyclicWritePeriod); D(NimbusCyclicWriteString);
    D(CyclicWriteTimePeriodInSeconds); D(MSMQFormatName); D(MSMQLabel); D(MSMQBody); D(SmallCommentSize);
    D(ViewAlarmToolTip); D(ViewAlarmStatusBar); D(ManualTransmissionFormat); D(ManualTransmission);
    D(NimbusFormat); D(NimbusDelayAndWaitForAck); D(NimbusRetryFailedTransmissions); D(ServiceIntervals);
    // Captions are numbered from 1: the intervals "30,60" give the lines (1) and (2).
    for (size_t i = 0; i < st.ServiceIntervalCaptions.size(); ++i)
        d.add(("ServiceIntervalCaptions(" + std::to_string(i + 1) + ")").c_str(), st.ServiceIntervalCaptions[i]);
    d.add("PrinterFontName", st.PrinterFontName);
    d.add("PrinterFontBold", st.PrinterFontBold);
    d.add("PrinterFontItalic", st.PrinterFontItalic);
    d.add("PrinterFontSize", st.PrinterFontSize);
    D(DebugViewSize);
    // End of start-up.
    D(Menu_Simulate); D(MinColumnWidth); D(LeftMargin); D(TopMargin);
    D(DebugPortCount); D(LongestPortNameLength); D(StartupComplete);
#undef D
    // What the start built: ports, filter boxes, translations, stored alarms.
    for (size_t i = 0; i < st.PortCollection.size(); ++i) {
        // Ports are numbered from 1 as well, and the value joins name, description and comm object
        // index with bars.
        const cPort& p = *st.PortCollection[i];
        d.add(("PortCollection(" + std::to_string(i + 1) + ")").c_str(),
              p.m_PortName + "|" + p.m_PortDescription + "|" + std::to_string(p.m_CommObjectIndex));
    }
    // Boxes are numbered from 0, unlike the ports, and one without a caption is left out. The
    // numbers can therefore have gaps: captions in the first and third box give (0) and (2).
    for (size_t i = 0; i < st.DebugList->filters().size(); ++i) {
        const auto& box = st.DebugList->filters()[i];
        if (!box.caption.empty())
            d.add(("Check_Debug_Port(" + std::to_string(i) + ")").c_str(), box.caption + (box.ticked ? "|1" : "|0"));
    }
    std::string translations;
    // The comma goes before a name once the text holds something, so there is none at the front or
    // the end.
    for (const auto& t : st.TranslationCollection)
        translations += (translations.empty() ? "" : ",") + t->m_FileName;
    d.add("TranslationCollection", translations);
    // The cast picks the int32_t overload; a plain size_t would be ambiguous. Only the number of
    // alarms is shown, not the alarms.
    d.add("AlarmCollection", int32_t(st.AlarmCollection.size()));
    return d.text();
}

} // namespace orvane
