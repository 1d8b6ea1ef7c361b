/*
 * Fills the station from the settings files and works out the values that depend on them, such as
 * bar heights, periods in milliseconds and interval captions. Each key is read as text with a
 * default, from the station's own file or from the main one, and then converted. The data folder
 * and the service and client flags must be set beforehand, since they decide which keys are read
 * or overridden. The second part of block one can undo a value of the first, so it has to follow
 * it. Block two also opens the relay port and ends by applying the common limits.
 */
#include "app/SettingsLoad.h"

#include "app/CommandLine.h"
#include "app/StartupWindows.h"
#include "app/Station.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Settings.h"
#include "lists/DebugListModel.h"
#include "platform/Paths.h"
#include "platform/SerialControl.h"
#include "platform/VbValue.h"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace orvane {

namespace {

// The station's own file, section [General].
std::string own(std::string_view key, std::string_view def) { return ReadIniString("General", key, def, ""); }
// The main settings file (the server's copy on a client), section [General].
std::string main(std::string_view key, std::string_view def) { return ReadMainIniString("General", key, def); }

int32_t toLong(const std::string& text) { return CLng(Val(text)); }
int16_t toInteger(const std::string& text) { return CInt(Val(text)); }
bool toBool(const std::string& text) { return Station::BoolSetting(text); }
bool toBoolIsOne(const std::string& text) { return Station::BoolSettingIsOne(text); }

// Only spaces are taken off, at both ends; a tab stays. A text of nothing but spaces comes out
// empty.
std::string trimmed(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return std::string(s);
}

// A colour key that is applied only when it holds a text.
std::optional<uint32_t> optionalColor(const std::string& text)
{
    // Callers read the key with an empty default, so a missing key ends here as "no colour"
    // instead of becoming some colour value.
    if (text.empty())
        return std::nullopt;
    return ColorTextToRgb(text);
}

// Period in minutes or seconds to milliseconds, kept within 32 bits.
int32_t toMilliseconds(int32_t period, int64_t factor)
{
    // The product is made in 64 bits because it can pass the 32-bit range: 40000 minutes times
    // 60000 is 2400000000, which is cut to 2147483647. Only the upper end is checked, as the
    // periods handed in come from cyclicPeriod and are not below 0.
    const int64_t ms = int64_t(period) * factor;
    return ms > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(ms);
}

// A cyclic period: Val to Long, below 0 or on a network client 0.
int32_t cyclicPeriod(std::string_view key)
{
    // The result is still in the unit of the file, minutes or seconds; block two converts it once
    // that unit is known.
    const int32_t v = toLong(main(key, "0"));
    return (v < 0 || station().IsNetworkClient) ? 0 : v;
}

float statusBarHeight(const std::string& format, const StartupWindows& windows)
{
    // Each "[10]" in the format starts a new line, so there is one line more than there are marks.
    // Two marks at a text height of 200 twips give 3 * 200 + 120 = 720; an empty format still gets
    // the height of one line.
    const int lines = CountOccurrences(format, "[10]") + 1;
    // 8 pixels of margin at 15 twips per pixel.
    return float(lines * windows.TextHeightTwips() + 8 * 15);
}

} // namespace

// Values that the command line can override are read from the file first and overridden after
// that, so the switch wins.
void ReadSettingsBlockOneFirst(const CommandLine& Line)
{
    Station& st = station();
    st.ToolBar = toBool(own("ToolBar", "0"));
    st.LogViewSize = toLong(main("LogViewSize", "1000"));
    const int32_t maxAlarms = toLong(main("MaxAlarms", "5000"));
    const int32_t maxTestAlarms = toLong(main("MaxTestAlarms", "-99"));
    // Both limits are read before the call, so the station gets them together and can settle one
    // with regard to the other.
    st.SetMaxAlarms(maxAlarms, maxTestAlarms);
    st.MaxAlarmDays = toLong(main("MaxAlarmDays", "30"));
    st.WidthForNumber = toInteger(own("WidthForNumber", "4"));

    // A service does not read this key and keeps the value the field already had. The range check
    // below applies to that value as well.
    if (!st.RunningAsService)
        st.AlarmColorBehaviour = toInteger(own("AlarmColorBehaviour", "0"));
    // A value outside 0 to 3 falls back to 0 and is not moved to the nearest end: 7 gives 0, not
    // 3.
    if (st.AlarmColorBehaviour < 0 || st.AlarmColorBehaviour > 3)
        st.AlarmColorBehaviour = 0;
    if (Line.Has("/NOBCOL"))
        st.AlarmColorBehaviour = 0;

    st.SpeedUpAliveTest = Line.Has("/SPEEDUPALIVETEST");

    for (int n = 0; n < 10; ++n) {
        // One value holds two colours of six digits with a single separator: in "FFFFFF;000000"
        // the text colour is characters 0 to 5 and the background characters 7 to 12.
        const std::string text = own("ColorState_" + std::to_string(n), "FFFFFF;000000");
        st.ColorStateForeColors[size_t(n)] = ColorTextToRgb(text.substr(0, 6));
        // The length is checked first because substr throws when its start lies beyond the end. A
        // value with only the first colour, such as "FF0000", passes an empty text on for the
        // background.
        st.ColorStateBackColors[size_t(n)] = ColorTextToRgb(text.size() > 7 ? text.substr(7, 6) : std::string());
    }

    // The log file switches come from the main file, so a client works with the server's values.
    // CreateLogFile is not final here: ReadSettingsBlockOneSecond clears it when there is no file
    // name.
    st.CreateLogFile = toBool(main("CreateLogFile", "0"));
    st.CreateTypeLogFiles = toBool(main("CreateTypeLogFiles", "0"));
    st.CreateObjectLogFiles = toBool(main("CreateObjectLogFiles", "0"));
    st.ObjectLogFileDateFormat = main("ObjectLogFileDateFormat", "Short Date");
    st.ObjectLogFileTimeFormat = main("ObjectLogFileTimeFormat", "Long Time");
    st.ObjectLogFileFormat =
        main("ObjectLogFileFormat", "[Date]|[Time]|[AlarmCodeToStore]|[ProtocolType]|[TrPrio]|[TrTypeCode]|[TrIDCode]");

    st.ResetAliveTestTimers = toBool(main("ResetAliveTestTimers", ""));
    st.ResetAliveTest2Timers = toBool(main("ResetAliveTest2Timers", ""));

    st.ContinousDebugToFile = toBool(main("ContinousDebugToFile", "0"));
    st.ContinousDebugFormatAsHex = toBool(main("ContinousDebugFormatAsHex", "0"));

    st.ViewAliveTestStatusInTree = toBool(main("ViewAliveTestStatusInTree", ""));

    st.AutoReloadTranslations = toInteger(main("AutoReloadTranslations", "0"));
    st.AutoExchangeServiceInfo = toBool(main("AutoExchangeServiceInfo", "0"));
    st.AutoAckRepeatedEvents = toLong(main("AutoAckRepeatedEvents", "0"));
    st.SendNotTranslatedToOldAlarms = toBool(main("SendNotTranslatedToOldAlarms", "0"));
    st.AutoCloseResetEvents = toBool(main("AutoCloseResetEvents", "0"));
    st.AutoAckResetEvents = toInteger(main("AutoAckResetEvents", "0"));
    st.AutoAckResetEventsTimeout = toInteger(main("AutoAckResetEventsTimeout", "0"));
    st.UnAssociatedResetEventsTimeout = toInteger(main("UnAssociatedResetEventsTimeout", "0"));

    // As with the colour behaviour, a service leaves both picture times as they were.
    if (!st.RunningAsService)
        st.AlarmPictureTime = toLong(own("AlarmPictureTime", "-1"));
    st.AlarmPictureUseSoundPrio = toBool(own("AlarmPictureUseSoundPrio", "0"));
    if (!st.RunningAsService)
        st.SpeechPictureTime = toLong(own("SpeechPictureTime", "-1"));

    st.EditApp = trimmed(own("EditApp", ""));
    st.TypeAndIDCodeEditApp = trimmed(own("TypeAndIDCodeEditApp", ""));
    st.DataCodeEditApp = trimmed(own("DataCodeEditApp", "Notepad.exe"));
    st.UseDynamicFormForObjectInfo = toBool(main("UseDynamicFormForObjectInfo", ""));
}

// Runs after ReadSettingsBlockOneFirst, whose CreateLogFile it may clear. File names are joined
// directly to DataPath, so that path has to end in a separator.
void ReadSettingsBlockOneSecond()
{
    Station& st = station();
    st.AlarmCopyDelimiter = toLong(main("AlarmCopyDelimiter", "9"));
    // The delimiter has to fit one byte. Anything else returns to the default instead of the
    // nearest end: 300 gives 9, not 255.
    if (st.AlarmCopyDelimiter < 0 || st.AlarmCopyDelimiter > 255)
        st.AlarmCopyDelimiter = 9;
    st.LogFileSavePeriod = toLong(main("LogFileSavePeriod", "30"));
    st.ShowInTaskBar = toBoolIsOne(own("ShowInTaskBar", "1"));
    st.MatchCLIDIfExisting = toBoolIsOne(own("MatchCLIDIfExisting", "0"));
    st.SystemTimerInterval = toLong(main("SystemTimerInterval", "100"));

    // These pop-up and view switches are not read in a service and keep their earlier values; the
    // two KeyPresent flags below are set in both cases.
    if (!st.RunningAsService) {
        st.AlarmPopup = toBoolIsOne(own("AlarmPopup", "1"));
        st.AutoViewComment = toBoolIsOne(own("AutoViewComment", "0"));
        st.AutoViewMap = toBoolIsOne(own("AutoViewMap", "0"));
    }
    // The key is read again with an empty default to tell a key that is set to 0 from one that is
    // missing: "AutoViewMap=0" counts as present, although the switch itself is off.
    st.AutoViewMapKeyPresent = !own("AutoViewMap", "").empty();
    st.AutoViewCommentKeyPresent = !own("AutoViewComment", "").empty();
    if (!st.RunningAsService) {
        st.AlarmSound = toInteger(own("AlarmSound", "0"));
        st.AlarmSoundFile = own("AlarmSoundFile", "");
    }
    // A bare file name lies in the Sound folder; an empty name stays empty
    // (no sound file) instead of naming the folder itself.
    if (!st.AlarmSoundFile.empty()) {
        // Either kind of slash marks the text as a path. "bell.wav" becomes DataPath +
        // "Sound/bell.wav", while "sounds\bell.wav" only goes through NativePath and is not put
        // under the data folder.
        if (st.AlarmSoundFile.find_first_of("\\/") == std::string::npos)
            st.AlarmSoundFile = st.DataPath + "Sound/" + st.AlarmSoundFile;
        else
            st.AlarmSoundFile = NativePath(st.AlarmSoundFile);
    }

    st.AlarmLogFileName = NativePath(trimmed(own("AlarmLogFileName", st.DataPath + "Alarm.LOG")));
    // Without a name there is no file to write to, so this overrides the CreateLogFile key read in
    // the first part. Were the two parts swapped, the key would switch the log on again.
    if (st.AlarmLogFileName.empty())
        st.CreateLogFile = false;

    const std::string backColor = own("BackColor", "");
    st.ListBackColor = optionalColor(backColor);
    const std::string debugFore = own("DebugForeColor", "-1");
    // For the two debug colours -1 means "no colour" and is also the default of a missing key,
    // whereas BackColor above uses an empty text for that.
    st.DebugForeColor = Val(debugFore) != -1 ? std::optional<uint32_t>(ColorTextToRgb(debugFore)) : std::nullopt;
    const std::string debugBack = own("DebugBackColor", "-1");
    st.DebugBackColor = Val(debugBack) != -1 ? std::optional<uint32_t>(ColorTextToRgb(debugBack)) : std::nullopt;

    st.AliveTestDebug = toBool(main("AliveTestDebug", "0"));
    st.AliveTestBehaviour = toInteger(main("AliveTestBehaviour", "0"));
    st.AliveTestType = toInteger(main("AliveTestType", "0"));
    st.AliveTestTypeReset = toInteger(main("AliveTestTypeReset", "0"));
    st.AliveTest2Behaviour = toInteger(main("AliveTest2Behaviour", "0"));
    st.AliveTest2Type = toInteger(main("AliveTest2Type", "0"));
    st.AliveTest2TypeReset = toInteger(main("AliveTest2TypeReset", "0"));
    st.AliveTest2ResetTimerPrio = toInteger(main("AliveTest2ResetTimerPrio", "9999"));
    st.SIADecodeErrorType = toInteger(main("SIADecodeErrorType", "0"));
    st.SIAAsciiBlockAsSeparateEvent = toBool(main("SIAAsciiBlockAsSeparateEvent", "1"));
    st.WaitForMLR2SIAASCIIBlockTimeout = toLong(main("WaitForMLR2SIAASCIIBlockTimeout", "0"));
    st.TestTelegramAlarmCode = main("TestTelegramAlarmCode", "");
    st.TestTelegramRestoreCode = main("TestTelegramRestoreCode", "");
    st.ZeroTrimObjectId = toBool(main("ZeroTrimObjectId", "0"));

    st.AlwaysShowLastAlarm = toBool(own("AlwaysShowLastAlarm", "0"));

    constexpr int32_t layoutSize = 10240;
    // The section reader fills a buffer of fixed size, so the string gets its full length up
    // front. The spaces are only padding and are cut off below.
    std::string buffer(layoutSize, ' ');
    const int32_t used = ReadIniSection("ObjectInfoEditform", buffer, layoutSize, "Settings/Orvane.INI");
    // Cutting by count keeps the NULs between the entries. A negative count is raised to 0,
    // because as size_t it would be huge and the whole padding would be kept as layout text.
    st.ObjectInfoEditFormText = buffer.substr(0, size_t(std::max<int32_t>(used, 0)));
}

// Uses RelayPort and RelayBehaviour as they stand in the station, so both must be read before the
// call. A client, or a port number below 1, gets no relay control at all.
void OpenRelayPort()
{
    Station& st = station();
    if (st.IsNetworkClient || st.RelayPort < 1)
        return;
    // The control is made once; a later call sets up the same object again.
    if (!st.MSComm_Relay)
        st.MSComm_Relay = std::make_shared<SerialControl>();
    SerialControl& relay = *st.MSComm_Relay;
    // Port number and map file are set before the port is opened, since opening has to find them
    // in place.
    relay.CommPort = st.RelayPort;
    relay.DeviceMapFile = FindPathNoCase(st.MainIniFile());
    // Only behaviour 1 opens the port here; with 0 the control is prepared and stays closed.
    if (st.RelayBehaviour == 1) {
        relay.SetPortOpen(true);
        // Whether opening worked is learned by asking the control afterwards. A failure is logged
        // and the start goes on.
        if (!relay.PortOpen())
            WriteLog(GetLanguageText(1046) + " (COM" + Str(st.RelayPort) + ")", LogFailure, LogKind::Station);
    }
}

// Splits the minutes into days, hours and the rest and names only the parts that are not 0. 1530
// minutes are 1 day (1440), 1 hour (60) and 30 minutes, joined by commas; 60 minutes give the hour
// alone. With 0 minutes only the leading text 603 and a space remain.
std::string ServiceIntervalCaption(int32_t Minutes)
{
    const int32_t days = Minutes / 1440;
    const int32_t hours = (Minutes - days * 1440) / 60;
    const int32_t rest = Minutes - days * 1440 - hours * 60;
    std::string text;
    // Takes the number with its singular and plural text: 1 uses the first, 2 and more the second.
    // The comma is added only when an earlier part is there, so a leading part of 0 leaves no
    // stray comma.
    auto part = [&](int32_t n, int32_t one, int32_t many) {
        if (n == 0)
            return;
        if (!text.empty())
            text += ", ";
        text += Str(n) + " " + GetLanguageText(n > 1 ? many : one);
    };
    part(days, 604, 605);
    part(hours, 606, 607);
    part(rest, 608, 609);
    return GetLanguageText(603) + " " + text;
}

void BuildServiceIntervalCaptions()
{
    Station& st = station();
    // Emptied first, so that building the captions a second time does not add to the old ones.
    st.ServiceIntervalCaptions.clear();
    // The first empty field ends the loop, which has no other bound. "30,60" gives two captions
    // and stops at field 2, and "30,,60" gives only the one for 30.
    for (int i = 0;; ++i) {
        const std::string field = GetField(st.ServiceIntervals, i, ",");
        if (field.empty())
            break;
        st.ServiceIntervalCaptions.push_back(ServiceIntervalCaption(CLng(Val(field))));
    }
}

// The debug list must exist before this runs, as two of its ticks are set here. Several steps use
// values read just above them (relay port, bar formats, period unit, intervals), so the order of
// those lines matters.
void ReadSettingsBlockTwo(StartupWindows& Windows)
{
    Station& st = station();

    st.Menu_Show_SysLog = toBool(own("ShowSysLog", "0"));
    st.Menu_Show_Debug = toBool(own("ShowDebug", "0"));
    // A client does not show the debug list, whatever its own key says. This has to come before
    // DebugShown copies the value.
    if (st.IsNetworkClient)
        st.Menu_Show_Debug = false;
    st.DebugShown = st.Menu_Show_Debug;
    st.Menu_Show_IdCodes = toBool(own("ShowIdCodes", "0"));
    st.Menu_Show_Types = toBool(own("ShowTypes", "0"));
    st.Menu_Show_DataCodes = toBool(own("ShowDataCodes", "0"));
    st.Menu_Show_TabAutomatic = toBool(own("ShowTabAutomatic", "0"));

    st.FullRowSelect = toBool(own("FullRowSelect", "1"));

    st.FontName = own("FontName", "");
    const std::string fontSize = own("StatusBarFontSize", "");
    // An empty text means that no size is set, which is kept apart from a size of 0.
    st.StatusBarFontSize = fontSize.empty() ? std::nullopt : std::optional<float>(float(Val(fontSize)));
    st.StatusBarForeColor = optionalColor(own("StatusBarForeColor", ""));
    st.StatusBarBackColor = optionalColor(own("StatusBarBackColor", ""));

    st.AllowEdit = toBool(own("AllowEdit", "0"));
    // Any number other than 0 ticks these two boxes.
    st.DebugList->hexCode = Val(own("Check_Debug_HexCode", "0")) != 0;
    st.DebugList->showLastRow = Val(own("Check_Debug_ShowLastRow", "0")) != 0;

    st.ViewTypeCodeInfo = toBool(own("ViewTypeCodeInfo", "0"));
    st.ViewStatusAsNumber = toBool(own("ViewStatusAsNumber", "0"));
    st.ViewDynamicFormInAlarmComment = toBool(own("ViewDynamicFormInAlarmComment", "0"));

    Station::ParsePrioRange(own("SoundPrio", "-1"), st.SoundPrioFrom, st.SoundPrioTo);
    Station::ParsePrioRange(main("RelayPrio", "-1"), st.RelayPrioFrom, st.RelayPrioTo);
    st.RelayBehaviour = toInteger(main("RelayBehaviour", "1"));
    // A value outside 0 and 1 becomes 0, although a missing key gives 1. So without the key the
    // relay port is opened, and with "5" it stays closed.
    if (st.RelayBehaviour < 0 || st.RelayBehaviour > 1)
        st.RelayBehaviour = 0;
    st.RelayDelay = toLong(main("RelayDelay", "10"));
    st.RelayPort = toInteger(main("RelayPort", "-1"));
    // On a client the main file is the server's copy, so its relay port number belongs to the
    // server's machine and is dropped. The printer port below is treated the same way.
    if (st.IsNetworkClient)
        st.RelayPort = -1;
    // Placed after the relay keys and the client override, since it works from the station's
    // fields.
    OpenRelayPort();

    st.PrinterPort = toInteger(main("PrinterPort", "-1"));
    if (st.IsNetworkClient)
        st.PrinterPort = -1;
    st.ContinousPrinterFormat = main("ContinousPrinterFormat", "");
    st.DumpPrinterFormat = own("DumpPrinterFormat", "");
    st.PrinterISO2DOS = toInteger(main("PrinterISO2DOS", "0"));
    st.PrinterDateFormat = own("PrinterDateFormat", "Short Date");
    st.PrinterTimeFormat = own("PrinterTimeFormat", "Long Time");
    st.PrintLastDayUnackedAutomatically = toBool(own("PrintLastDayUnackedAutomatically", "0"));
    st.PrintLastDayAckedAutomatically = toBool(own("PrintLastDayAckedAutomatically", "0"));

    st.AlarmDateFormat = own("AlarmDateFormat", "Short Date");
    st.AlarmTimeFormat = own("AlarmTimeFormat", "Long Time");
    st.UnackedStatusBarFormat = own("UnackedStatusBarFormat", "");
    st.AckedStatusBarFormat = own("AckedStatusBarFormat", "");
    // Both heights are counted from the formats read just above.
    st.UnackedStatusBarHeight = statusBarHeight(st.UnackedStatusBarFormat, Windows);
    st.AckedStatusBarHeight = statusBarHeight(st.AckedStatusBarFormat, Windows);

    st.AlarmFileFormat =
        main("AlarmFileFormat", "[Date];[Time];[ProtocolType];[TrPrio];[TrIDCode];[TrTypeCode];[AlarmCodeToStore];[Originator]");
    st.AlarmLogFileDateFormat = main("AlarmLogFileDateFormat", "Short Date");
    st.AlarmLogFileTimeFormat = main("AlarmLogFileTimeFormat", "Long Time");
    st.AlarmLogFileFileFormat = main("AlarmLogFileFileFormat",
                                     "[Date]|[Time]|[AlarmCodeToStore]|[ProtocolType]|[TrPrio]|[TrTypeCode]|[TrIDCode]");
    st.AlarmLogFileCyclicWritePeriod = cyclicPeriod("AlarmLogFileCyclicWritePeriod");
    st.AlarmLogFileCyclicWriteString = main("AlarmLogFileCyclicWriteString", "");
    st.ArchiveLogFileTimeFormat = main("ArchiveLogFileTimeFormat", "");

    st.NimbusCyclicLineFeedPeriod = cyclicPeriod("NimbusCyclicLineFeedPeriod");
    st.NimbusCyclicWritePeriod = cyclicPeriod("NimbusCyclicWritePeriod");
    st.NimbusCyclicWriteString = main("NimbusCyclicWriteString", "");
    st.CyclicWriteTimePeriodInSeconds = toBool(main("CyclicWriteTimePeriodInSeconds", "0"));
    // Milliseconds in one unit of the two periods below: a period of 5 becomes 5000 when the file
    // counts in seconds and 300000 when it counts in minutes.
    const int64_t unit = st.CyclicWriteTimePeriodInSeconds ? 1000 : 60000;
    // The period is replaced by its value in milliseconds, so this may happen only once after each
    // reading. NimbusCyclicLineFeedPeriod is not converted and keeps the number from the file.
    st.NimbusCyclicWritePeriod = toMilliseconds(st.NimbusCyclicWritePeriod, unit);
    st.AlarmLogFileCyclicWritePeriod = toMilliseconds(st.AlarmLogFileCyclicWritePeriod, unit);

    st.MSMQFormatName = main("MSMQFormatName", "");
    st.MSMQLabel = main("MSMQLabel", "");
    st.MSMQBody = main("MSMQBody", "");
    st.SmallCommentSize = toInteger(main("SmallCommentSize", "0"));
    // Room in this station's own data folder for alarms on a full disk: 0
    // sets none aside; at most a gigabyte.
    st.FullDiskReserveKB = std::clamp<int32_t>(toLong(own("FullDiskReserveKB", "4096")), 0, 1 << 20);
    st.ViewAlarmToolTip = toBool(own("ViewAlarmToolTip", "0"));
    st.ViewAlarmStatusBar = toBool(own("ViewAlarmStatusBar", "0"));
    st.ManualTransmissionFormat =
        main("ManualTransmissionFormat", "[AlarmCodeToStore] [ProtocolType] [TrPrio] [TrTypeCode] [TrIDCode]");
    st.ManualTransmission = toBool(main("ManualTransmission", "0"));
    // These three keys stand in the section [Nimbus] of the main file, which the helper for
    // [General] does not reach.
    st.NimbusFormat = ReadMainIniString(
        "Nimbus", "Format", "1|[Date]|[Time]|[AlarmCodeToStore]|[ProtocolType]|[TrPrio]|[TrTypeCode]|[TrIDCode]");
    st.NimbusDelayAndWaitForAck = toLong(ReadMainIniString("Nimbus", "DelayAndWaitForAck", "0"));
    st.NimbusRetryFailedTransmissions = toBool(ReadMainIniString("Nimbus", "RetryFailedTransmissions", "0"));

    st.ServiceIntervals = main("ServiceIntervals", "30,60");
    // Must follow the line that reads ServiceIntervals, from which the captions are made.
    BuildServiceIntervalCaptions();

    // The printer font values stay texts, so a missing key remains empty and can be told from a
    // bold or italic that is set to 0.
    st.PrinterFontName = own("Printer.FontName", "");
    st.PrinterFontBold = own("Printer.FontBold", "");
    st.PrinterFontItalic = own("Printer.FontItalic", "");
    st.PrinterFontSize = own("Printer.FontSize", "");

    st.DebugViewSize = toInteger(main("DebugViewSize", "200"));

    // The limits shared with every other reader of these variables
    // (picture times, reset and repeat timeouts, comment size, queue texts,
    // the service's and the client's overrides).
    st.ApplySettingLimits();
}

void ReadMinColumnWidth(StartupWindows& Windows)
{
    Station& st = station();
    // The key counts characters, and the window's character width turns it into twips: 10
    // characters of 90 twips give 900. A missing key gives 0.
    st.MinColumnWidth = float(Val(own("MinColumnWidth", "0")) * Windows.CharWidthTwips());
}

void ReadPrintMargins()
{
    Station& st = station();
    st.LeftMargin = toInteger(own("LeftMargin", "15"));
    st.TopMargin = toInteger(own("TopMargin", "0"));
}

} // namespace orvane
