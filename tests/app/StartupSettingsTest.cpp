// Every settings variable after the start, as the program dumps it, for an
// empty main settings file, a file that sets every key, a file of values
// beyond the limits, and a service; and a station built from port files,
// translations and stored alarms whose port timer opens the ports.
#include "StationProcess.h"

#include "alarms/AlarmFiles.h"
#include "alarms/cAlarm.h"
#include "app/ExitCodes.h"
#include "app/Station.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QDir>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::test;

namespace {

using Expected = std::map<std::string, std::string>;

// Expected as the default of both ObjectLogFileFormat and AlarmLogFileFileFormat. The NimbusFormat
// default has the same fields but starts with "1|", so it is written out on its own in Defaults.
const std::string kDefaultTemplate = "[Date]|[Time]|[AlarmCodeToStore]|[ProtocolType]|[TrPrio]|[TrTypeCode]|[TrIDCode]";

// The values of a station whose main settings file names only its language.
Expected Defaults(const std::string& data)
{
    // The base that EveryKey and BeyondLimits copy and then override, so a changed default is
    // edited here once. Values are compared as text, exactly as dumped: flags are "True" or
    // "False", numbers are decimal. The data path must end with a separator, because file names
    // are appended to it directly. The captions split ServiceIntervals as minutes: 30 gives text
    // 603, " 30 " and text 609, while 60 gives text 603, " 1 " and text 606. List a name only
    // once, since a repeated key in a map initializer is dropped without any error.
    Expected e = {
        {"RunningAsService", "False"}, {"IsNetworkClient", "False"}, {"IsNetworkServer", "False"},
        {"IgnoreMultipleInstances", "False"}, {"DisablePorts", "False"}, {"SpeedUpAliveTest", "False"},
        {"FloatingDebugWindow", "False"}, {"FloatingSysLogWindow", "False"}, {"ServerAddress", ""},
        {"ClientAddresses", ""}, {"NetworkPort", "17666"}, {"NetworkKeepAliveInterval", "5000"},
        {"NetworkReconnectInterval", "60000"}, {"NetworkTimeout", "5000"}, {"AutoLoginUserName", ""},
        {"AutoLoginPassword", ""}, {"LogTraffic", "False"}, {"ViewLoginFormAutomatically", "False"},
        {"ToolBar", "False"}, {"LogViewSize", "1000"}, {"MaxAlarms", "2500"}, {"MaxTestAlarms", "2500"},
        {"MaxAlarmDays", "30"}, {"WidthForNumber", "4"}, {"AlarmColorBehaviour", "0"},
        {"CreateLogFile", "False"}, {"CreateTypeLogFiles", "False"}, {"CreateObjectLogFiles", "False"},
        {"ObjectLogFileDateFormat", "Short Date"}, {"ObjectLogFileTimeFormat", "Long Time"},
        {"ObjectLogFileFormat", kDefaultTemplate}, {"ResetAliveTestTimers", "False"},
        {"ResetAliveTest2Timers", "False"}, {"ContinousDebugToFile", "False"},
        {"ContinousDebugFormatAsHex", "False"}, {"ViewAliveTestStatusInTree", "False"},
        {"AutoReloadTranslations", "0"}, {"AutoExchangeServiceInfo", "False"}, {"AutoAckRepeatedEvents", "0"},
        {"SendNotTranslatedToOldAlarms", "False"}, {"AutoCloseResetEvents", "False"},
        {"AutoAckResetEvents", "0"}, {"AutoAckResetEventsTimeout", "1"}, {"UnAssociatedResetEventsTimeout", "0"},
        {"AlarmPictureTime", "-1"}, {"AlarmPictureUseSoundPrio", "False"}, {"SpeechPictureTime", "-1"},
        {"EditApp", ""}, {"TypeAndIDCodeEditApp", ""}, {"DataCodeEditApp", "Notepad.exe"},
        {"UseDynamicFormForObjectInfo", "False"}, {"AlarmCopyDelimiter", "9"}, {"LogFileSavePeriod", "30"},
        {"ShowInTaskBar", "True"}, {"MatchCLIDIfExisting", "False"}, {"SystemTimerInterval", "100"},
        {"AlarmPopup", "True"}, {"AutoViewComment", "False"}, {"AutoViewMap", "False"},
        {"AutoViewMapKeyPresent", "False"}, {"AutoViewCommentKeyPresent", "False"}, {"AlarmSound", "0"},
        {"AlarmSoundFile", ""}, {"AlarmLogFileName", data + "Alarm.LOG"}, {"ListBackColor", ""},
        {"DebugForeColor", ""}, {"DebugBackColor", ""}, {"AliveTestDebug", "False"},
        {"AliveTestBehaviour", "0"}, {"AliveTestType", "0"}, {"AliveTestTypeReset", "0"},
        {"AliveTest2Behaviour", "0"}, {"AliveTest2Type", "0"}, {"AliveTest2TypeReset", "0"},
        {"AliveTest2ResetTimerPrio", "9999"}, {"SIADecodeErrorType", "0"},
        {"SIAAsciiBlockAsSeparateEvent", "True"}, {"WaitForMLR2SIAASCIIBlockTimeout", "0"},
        {"TestTelegramAlarmCode", ""}, {"TestTelegramRestoreCode", ""}, {"ZeroTrimObjectId", "False"},
        {"AlwaysShowLastAlarm", "False"}, {"ObjectInfoEditFormText", ""}, {"NimbusPort", "-1"},
        {"StatusToBePassedToNimbus", ",0,1,2,3,4,"}, {"Menu_Show_SysLog", "False"}, {"Menu_Show_Debug", "False"},
        {"DebugShown", "False"}, {"Menu_Show_IdCodes", "False"}, {"Menu_Show_Types", "False"},
        {"Menu_Show_DataCodes", "False"}, {"Menu_Show_TabAutomatic", "False"}, {"FullRowSelect", "True"},
        {"FontName", ""}, {"StatusBarFontSize", ""}, {"StatusBarForeColor", ""}, {"StatusBarBackColor", ""},
        {"AllowEdit", "False"}, {"Check_Debug_HexCode", "False"}, {"Check_Debug_ShowLastRow", "False"},
        {"ViewTypeCodeInfo", "False"}, {"ViewStatusAsNumber", "False"}, {"ViewDynamicFormInAlarmComment", "False"},
        {"SoundPrioFrom", "-1"}, {"SoundPrioTo", "-1"}, {"RelayPrioFrom", "-1"}, {"RelayPrioTo", "-1"},
        {"RelayBehaviour", "1"}, {"RelayDelay", "10"}, {"RelayPort", "-1"}, {"PrinterPort", "-1"},
        {"ContinousPrinterFormat", ""}, {"DumpPrinterFormat", ""}, {"PrinterISO2DOS", "0"},
        {"PrinterDateFormat", "Short Date"}, {"PrinterTimeFormat", "Long Time"},
        {"PrintLastDayUnackedAutomatically", "False"}, {"PrintLastDayAckedAutomatically", "False"},
        {"AlarmDateFormat", "Short Date"}, {"AlarmTimeFormat", "Long Time"}, {"UnackedStatusBarFormat", ""},
        {"AckedStatusBarFormat", ""}, {"UnackedStatusBarHeight", "315"}, {"AckedStatusBarHeight", "315"},
        {"AlarmFileFormat", "[Date];[Time];[ProtocolType];[TrPrio];[TrIDCode];[TrTypeCode];[AlarmCodeToStore];[Originator]"},
        {"AlarmLogFileDateFormat", "Short Date"}, {"AlarmLogFileTimeFormat", "Long Time"},
        {"AlarmLogFileFileFormat", kDefaultTemplate}, {"AlarmLogFileCyclicWritePeriod", "0"},
        {"AlarmLogFileCyclicWriteString", ""}, {"ArchiveLogFileTimeFormat", ""},
        {"NimbusCyclicLineFeedPeriod", "0"}, {"NimbusCyclicWritePeriod", "0"}, {"NimbusCyclicWriteString", ""},
        {"CyclicWriteTimePeriodInSeconds", "False"}, {"MSMQFormatName", ""}, {"MSMQLabel", ""}, {"MSMQBody", ""},
        {"SmallCommentSize", "0"}, {"ViewAlarmToolTip", "False"}, {"ViewAlarmStatusBar", "False"},
        {"ManualTransmissionFormat", "[AlarmCodeToStore] [ProtocolType] [TrPrio] [TrTypeCode] [TrIDCode]"},
        {"ManualTransmission", "False"},
        {"NimbusFormat", "1|[Date]|[Time]|[AlarmCodeToStore]|[ProtocolType]|[TrPrio]|[TrTypeCode]|[TrIDCode]"},
        {"NimbusDelayAndWaitForAck", "0"}, {"NimbusRetryFailedTransmissions", "False"},
        {"ServiceIntervals", "30,60"},
        {"ServiceIntervalCaptions(1)", LanguageText(603) + " 30 " + LanguageText(609)},
        {"ServiceIntervalCaptions(2)", LanguageText(603) + " 1 " + LanguageText(606)},
        {"PrinterFontName", ""}, {"PrinterFontBold", ""}, {"PrinterFontItalic", ""}, {"PrinterFontSize", ""},
        {"DebugViewSize", "200"}, {"Menu_Simulate", "False"}, {"MinColumnWidth", "0"}, {"LeftMargin", "15"},
        {"TopMargin", "0"}, {"DebugPortCount", "0"}, {"LongestPortNameLength", "0"}, {"StartupComplete", "True"},
    };
    // Ten states numbered from 0 to 9, unlike ServiceIntervalCaptions, which counts from 1. A
    // state without a ColorState_n key is expected with foreground FFFFFF and background 000000.
    for (int n = 0; n < 10; ++n) {
        e["ColorStateForeColors(" + std::to_string(n) + ")"] = "FFFFFF";
        e["ColorStateBackColors(" + std::to_string(n) + ")"] = "000000";
    }
    return e;
}

// Most values differ from their default, so that a key that is not read shows up as a mismatch.
// Some also test the parsing: EditApp, AlarmLogFileName and the login name carry outer spaces that
// must be trimmed, and "00ff00" must come back in capitals. In the last section the comment and
// the blank line must vanish, outer spaces go, the spaces around "=" stay, and each kept line ends
// with "|": "Name=Text|Phone = Number|". A key added here needs its converted value in EveryKey.
const char* kEveryKey =
    "[General]\r\nLanguage=001\r\nToolBar=1\r\nLogViewSize=500\r\nMaxAlarms=5003\r\nMaxAlarmDays=7\r\n"
    "WidthForNumber=6\r\nAlarmColorBehaviour=3\r\nColorState_0=FF0000;00ff00\r\nColorState_3=FF0000\r\n"
    "ColorState_9=FFFF\r\nCreateLogFile=1\r\nCreateTypeLogFiles=1\r\nCreateObjectLogFiles=1\r\n"
    "ObjectLogFileDateFormat=YYYY-MM-DD\r\nObjectLogFileTimeFormat=HH:NN:SS\r\nObjectLogFileFormat=[Date] [TrIDCode]\r\n"
    "ResetAliveTestTimers=1\r\nResetAliveTest2Timers=1\r\nContinousDebugToFile=1\r\nContinousDebugFormatAsHex=1\r\n"
    "ViewAliveTestStatusInTree=1\r\nAutoReloadTranslations=3\r\nAutoExchangeServiceInfo=1\r\n"
    "AutoAckRepeatedEvents=40\r\nSendNotTranslatedToOldAlarms=1\r\nAutoCloseResetEvents=1\r\nAutoAckResetEvents=2\r\n"
    "AutoAckResetEventsTimeout=15\r\nUnAssociatedResetEventsTimeout=20\r\nAlarmPictureTime=1500\r\n"
    "AlarmPictureUseSoundPrio=1\r\nSpeechPictureTime=2500\r\nEditApp=  gedit  \r\nTypeAndIDCodeEditApp=kate\r\n"
    "DataCodeEditApp=mousepad\r\nUseDynamicFormForObjectInfo=1\r\nAlarmCopyDelimiter=59\r\nLogFileSavePeriod=-1\r\n"
    "ShowInTaskBar=0\r\nMatchCLIDIfExisting=1\r\nSystemTimerInterval=50\r\nAlarmPopup=0\r\nAutoViewComment=1\r\n"
    "AutoViewMap=0\r\nAlarmSound=3\r\nAlarmSoundFile=bell.wav\r\nAlarmLogFileName=  /var/log/orvane-alarm.log \r\n"
    "BackColor=0000FF\r\nDebugForeColor=00FF00\r\nDebugBackColor=FFFF\r\nAliveTestDebug=1\r\nAliveTestBehaviour=1\r\n"
    "AliveTestType=71\r\nAliveTestTypeReset=72\r\nAliveTest2Behaviour=1\r\nAliveTest2Type=73\r\n"
    "AliveTest2TypeReset=74\r\nAliveTest2ResetTimerPrio=8\r\nSIADecodeErrorType=75\r\n"
    "SIAAsciiBlockAsSeparateEvent=0\r\nWaitForMLR2SIAASCIIBlockTimeout=12\r\nTestTelegramAlarmCode=TT1\r\n"
    "TestTelegramRestoreCode=TR1\r\nZeroTrimObjectId=1\r\nAlwaysShowLastAlarm=2\r\nShowSysLog=1\r\nShowDebug=1\r\n"
    "ShowIdCodes=1\r\nShowTypes=1\r\nShowDataCodes=1\r\nShowTabAutomatic=1\r\nFullRowSelect=0\r\n"
    "FontName=DejaVu Sans\r\nStatusBarFontSize=14\r\nStatusBarForeColor=FF0000\r\nStatusBarBackColor=0000FF\r\n"
    "AllowEdit=1\r\nCheck_Debug_HexCode=1\r\nCheck_Debug_ShowLastRow=1\r\nViewTypeCodeInfo=1\r\n"
    "ViewStatusAsNumber=1\r\nViewDynamicFormInAlarmComment=1\r\nSoundPrio=1-3\r\nRelayPrio=5-2\r\n"
    "RelayBehaviour=0\r\nRelayDelay=4\r\nRelayPort=3\r\nPrinterPort=2\r\nContinousPrinterFormat=[TrIDCode]\r\n"
    "DumpPrinterFormat=[Date]\r\nPrinterISO2DOS=1\r\nPrinterDateFormat=YY-MM-DD\r\nPrinterTimeFormat=HH:NN\r\n"
    "PrintLastDayUnackedAutomatically=1\r\nPrintLastDayAckedAutomatically=1\r\nAlarmDateFormat=YYYY-MM-DD\r\n"
    "AlarmTimeFormat=HH:NN:SS\r\nUnackedStatusBarFormat=[Date][10][Time][10][TrIDCode]\r\nAckedStatusBarFormat=[10]x\r\n"
    "AlarmFileFormat=[Date];[TrIDCode]\r\nAlarmLogFileDateFormat=DD.MM.YYYY\r\nAlarmLogFileTimeFormat=HH.NN\r\n"
    "AlarmLogFileFileFormat=[Time]\r\nAlarmLogFileCyclicWritePeriod=5\r\nAlarmLogFileCyclicWriteString=alive\r\n"
    "ArchiveLogFileTimeFormat=[Date];[TrIDCode]\r\nNimbusCyclicLineFeedPeriod=30\r\nNimbusCyclicWritePeriod=2\r\n"
    "NimbusCyclicWriteString=ping\r\nCyclicWriteTimePeriodInSeconds=0\r\nMSMQFormatName=  DIRECT=OS:q  \r\n"
    "MSMQLabel=[TrIDCode]\r\nMSMQBody=[AlarmCode]\r\nSmallCommentSize=40\r\nViewAlarmToolTip=1\r\n"
    "ViewAlarmStatusBar=1\r\nManualTransmissionFormat=[AlarmCode]\r\nManualTransmission=1\r\n"
    "ServiceIntervals=90,2880\r\nPrinter.FontName=Courier\r\nPrinter.FontBold=True\r\nPrinter.FontItalic=0\r\n"
    "Printer.FontSize=9,75\r\nDebugViewSize=50\r\nMinColumnWidth=3\r\nLeftMargin=2.5\r\nTopMargin=4\r\n"
    "FloatingDebugWindow=1\r\nFloatingSysLogWindow=1\r\nIgnoreMultipleInstances=1\r\n"
    "[Nimbus]\r\nPort=-1\r\nStatusToBePassedToNimbus= 0 , 5 \r\nFormat=X|[Date]\r\nDelayAndWaitForAck=30\r\n"
    "RetryFailedTransmissions=1\r\n"
    "[NetWork]\r\nNetworkPort=18000\r\nNetworkKeepAliveInterval=500\r\nNetworkReconnectInterval=-5\r\n"
    "NetworkTimeout=20\r\nAutoLoginUserName= op \r\nAutoLoginPassword= pw \r\nLogTraffic=1\r\n"
    "ViewLoginFormAutomatically=1\r\n"
    "[ObjectInfoEditform]\r\nName=Text\r\n;comment\r\n\r\n  Phone = Number  \r\n";

// The expected dump for kEveryKey. Periods are converted to milliseconds: with
// CyclicWriteTimePeriodInSeconds=0 they count as minutes, so 5 becomes 5 * 60 * 1000 = 300000 and
// 2 becomes 120000. NimbusCyclicLineFeedPeriod is not scaled and stays 30. The status box height
// starts at 315 and grows by 195 for each "[10]" in the format: two of them give 705, one gives
// 510. MinColumnWidth=3 gives 315, which is 105 per unit.
Expected EveryKey(const std::string& data)
{
    // Starting from the defaults keeps checking the names that the file does not change, such as
    // ServerAddress or NimbusPort.
    Expected e = Defaults(data);
    // MaxAlarms=5003 without a MaxTestAlarms key is shared between the two limits: half is 2501.5,
    // and each gets 2502. LeftMargin=2.5 becomes 2, so both fit rounding a half to the even
    // number. Values below a minimum are raised: keep-alive 500 to 1000, timeout 20 to 100,
    // AutoReloadTranslations 3 to 5. The colour FFFF is filled with zeros on the right to FFFF00.
    // RelayPrio=5-2 has its end below its start, so both ends become 5. The password is dumped
    // only as "(set)", so its text cannot be compared here.
    const std::map<std::string, std::string> changed = {
        {"IgnoreMultipleInstances", "True"}, {"FloatingDebugWindow", "True"}, {"FloatingSysLogWindow", "True"},
        {"NetworkPort", "18000"}, {"NetworkKeepAliveInterval", "1000"}, {"NetworkReconnectInterval", "-5"},
        {"NetworkTimeout", "100"}, {"AutoLoginUserName", "op"}, {"AutoLoginPassword", "(set)"},
        // Client keys stay off on a stand-alone station.
        {"LogTraffic", "False"}, {"ViewLoginFormAutomatically", "False"},
        {"ToolBar", "True"}, {"LogViewSize", "500"}, {"MaxAlarms", "2502"}, {"MaxTestAlarms", "2502"},
        {"MaxAlarmDays", "7"}, {"WidthForNumber", "6"}, {"AlarmColorBehaviour", "3"},
        {"ColorStateForeColors(0)", "FF0000"}, {"ColorStateBackColors(0)", "00FF00"},
        {"ColorStateForeColors(3)", "FF0000"}, {"ColorStateBackColors(3)", "000000"},
        {"ColorStateForeColors(9)", "FFFF00"}, {"ColorStateBackColors(9)", "000000"},
        {"CreateLogFile", "True"}, {"CreateTypeLogFiles", "True"}, {"CreateObjectLogFiles", "True"},
        {"ObjectLogFileDateFormat", "YYYY-MM-DD"}, {"ObjectLogFileTimeFormat", "HH:NN:SS"},
        {"ObjectLogFileFormat", "[Date] [TrIDCode]"}, {"ResetAliveTestTimers", "True"},
        {"ResetAliveTest2Timers", "True"}, {"ContinousDebugToFile", "True"}, {"ContinousDebugFormatAsHex", "True"},
        {"ViewAliveTestStatusInTree", "True"}, {"AutoReloadTranslations", "5"}, {"AutoExchangeServiceInfo", "True"},
        {"AutoAckRepeatedEvents", "40"}, {"SendNotTranslatedToOldAlarms", "True"}, {"AutoCloseResetEvents", "True"},
        {"AutoAckResetEvents", "2"}, {"AutoAckResetEventsTimeout", "15"}, {"UnAssociatedResetEventsTimeout", "20"},
        {"AlarmPictureTime", "1500"}, {"AlarmPictureUseSoundPrio", "True"}, {"SpeechPictureTime", "2500"},
        {"EditApp", "gedit"}, {"TypeAndIDCodeEditApp", "kate"}, {"DataCodeEditApp", "mousepad"},
        {"UseDynamicFormForObjectInfo", "True"}, {"AlarmCopyDelimiter", "59"}, {"LogFileSavePeriod", "-1"},
        {"ShowInTaskBar", "False"}, {"MatchCLIDIfExisting", "True"}, {"SystemTimerInterval", "50"},
        {"AlarmPopup", "False"}, {"AutoViewComment", "True"}, {"AutoViewMap", "False"},
        {"AutoViewMapKeyPresent", "True"}, {"AutoViewCommentKeyPresent", "True"}, {"AlarmSound", "3"},
        {"AlarmSoundFile", data + "Sound/bell.wav"}, {"AlarmLogFileName", "/var/log/orvane-alarm.log"},
        {"ListBackColor", "0000FF"}, {"DebugForeColor", "00FF00"}, {"DebugBackColor", "FFFF00"},
        {"AliveTestDebug", "True"}, {"AliveTestBehaviour", "1"}, {"AliveTestType", "71"},
        {"AliveTestTypeReset", "72"}, {"AliveTest2Behaviour", "1"}, {"AliveTest2Type", "73"},
        {"AliveTest2TypeReset", "74"}, {"AliveTest2ResetTimerPrio", "8"}, {"SIADecodeErrorType", "75"},
        {"SIAAsciiBlockAsSeparateEvent", "False"}, {"WaitForMLR2SIAASCIIBlockTimeout", "12"},
        {"TestTelegramAlarmCode", "TT1"}, {"TestTelegramRestoreCode", "TR1"}, {"ZeroTrimObjectId", "True"},
        {"AlwaysShowLastAlarm", "True"}, {"ObjectInfoEditFormText", "Name=Text|Phone = Number|"},
        {"StatusToBePassedToNimbus", ",0,5,"}, {"Menu_Show_SysLog", "True"}, {"Menu_Show_Debug", "True"},
        {"DebugShown", "True"}, {"Menu_Show_IdCodes", "True"}, {"Menu_Show_Types", "True"},
        {"Menu_Show_DataCodes", "True"}, {"Menu_Show_TabAutomatic", "True"}, {"FullRowSelect", "False"},
        {"FontName", "DejaVu Sans"}, {"StatusBarFontSize", "14"}, {"StatusBarForeColor", "FF0000"},
        {"StatusBarBackColor", "0000FF"}, {"AllowEdit", "True"}, {"Check_Debug_HexCode", "True"},
        {"Check_Debug_ShowLastRow", "True"}, {"ViewTypeCodeInfo", "True"}, {"ViewStatusAsNumber", "True"},
        {"ViewDynamicFormInAlarmComment", "True"}, {"SoundPrioFrom", "1"}, {"SoundPrioTo", "3"},
        {"RelayPrioFrom", "5"}, {"RelayPrioTo", "5"}, {"RelayBehaviour", "0"}, {"RelayDelay", "4"},
        {"RelayPort", "3"}, {"PrinterPort", "2"}, {"ContinousPrinterFormat", "[TrIDCode]"},
        {"DumpPrinterFormat", "[Date]"}, {"PrinterISO2DOS", "1"}, {"PrinterDateFormat", "YY-MM-DD"},
        {"PrinterTimeFormat", "HH:NN"}, {"PrintLastDayUnackedAutomatically", "True"},
        {"PrintLastDayAckedAutomatically", "True"}, {"AlarmDateFormat", "YYYY-MM-DD"},
        {"AlarmTimeFormat", "HH:NN:SS"}, {"UnackedStatusBarFormat", "[Date][10][Time][10][TrIDCode]"},
        {"AckedStatusBarFormat", "[10]x"}, {"UnackedStatusBarHeight", "705"}, {"AckedStatusBarHeight", "510"},
        {"AlarmFileFormat", "[Date];[TrIDCode]"}, {"AlarmLogFileDateFormat", "DD.MM.YYYY"},
        {"AlarmLogFileTimeFormat", "HH.NN"}, {"AlarmLogFileFileFormat", "[Time]"},
        {"AlarmLogFileCyclicWritePeriod", "300000"}, {"AlarmLogFileCyclicWriteString", "alive"},
        {"ArchiveLogFileTimeFormat", "[Date];[TrIDCode]"}, {"NimbusCyclicLineFeedPeriod", "30"},
        {"NimbusCyclicWritePeriod", "120000"}, {"NimbusCyclicWriteString", "ping"},
        {"MSMQFormatName", "DIRECT=OS:q"}, {"MSMQLabel", "[TrIDCode]"}, {"MSMQBody", "[AlarmCode]"},
        {"SmallCommentSize", "40"}, {"ViewAlarmToolTip", "True"}, {"ViewAlarmStatusBar", "True"},
        {"ManualTransmissionFormat", "[AlarmCode]"}, {"ManualTransmission", "True"}, {"NimbusFormat", "X|[Date]"},
        {"NimbusDelayAndWaitForAck", "30"}, {"NimbusRetryFailedTransmissions", "True"},
        {"ServiceIntervals", "90,2880"},
        {"ServiceIntervalCaptions(1)", LanguageText(603) + " 1 " + LanguageText(606) + ", 30 " + LanguageText(609)},
        {"ServiceIntervalCaptions(2)", LanguageText(603) + " 2 " + LanguageText(605)},
        {"PrinterFontName", "Courier"}, {"PrinterFontBold", "True"}, {"PrinterFontItalic", "0"},
        {"PrinterFontSize", "9,75"}, {"DebugViewSize", "50"}, {"MinColumnWidth", "315"}, {"LeftMargin", "2"},
        {"TopMargin", "4"},
    };
    // The overrides are applied after the whole table is built, so an entry here wins over the
    // default of the same name.
    for (const auto& [k, v] : changed) {
        // Catches a misspelt name at its source, because the assignment below would quietly add it
        // as a new entry. It has to be EXPECT: a fatal ASSERT returns without a value, which does
        // not compile in a function that returns a map.
        EXPECT_TRUE(e.count(k)) << "no default for " << k;
        e[k] = v;
    }
    return e;
}

// Holds values that are too large, negative, empty or not numbers, to fix which of them are
// clamped, which fall back to the default and which are kept. An empty value is not the same as a
// missing key: "RelayPrio=" is expected as 0 to 0, a missing RelayPrio as -1 to -1.
const char* kBeyondLimits =
    "[General]\r\nLanguage=001\r\nMaxAlarms=77\r\nMaxTestAlarms=0\r\nAlarmColorBehaviour=2\r\n"
    "AutoReloadTranslations=-5\r\nAutoAckRepeatedEvents=-3\r\nAutoAckResetEvents=3\r\n"
    "AutoAckResetEventsTimeout=-2\r\nUnAssociatedResetEventsTimeout=-9\r\nAlarmPictureTime=90000\r\n"
    "SpeechPictureTime=-7\r\nAlarmCopyDelimiter=300\r\nAlarmPopup=2\r\nMatchCLIDIfExisting=2\r\nShowInTaskBar=2\r\n"
    "CreateLogFile=1\r\nAlarmLogFileName=\r\nAlarmSoundFile=/usr/share/sounds/x.wav\r\nRelayBehaviour=2\r\n"
    "SmallCommentSize=200\r\nCyclicWriteTimePeriodInSeconds=1\r\nAlarmLogFileCyclicWritePeriod=5\r\n"
    "NimbusCyclicWritePeriod=-1\r\nNimbusCyclicLineFeedPeriod=-3\r\nServiceIntervals=30,,60\r\nDebugForeColor=-1\r\n"
    "BackColor=\r\nLeftMargin=x\r\nAutoViewMap=0\r\nSoundPrio=5-2\r\nRelayPrio=\r\nDebugViewSize=0\r\n"
    "[Nimbus]\r\nDelayAndWaitForAck=3\r\nRetryFailedTransmissions=1\r\n"
    "[NetWork]\r\nNetworkKeepAliveInterval=-5\r\nNetworkTimeout=abc\r\n";

// The expected dump for kBeyondLimits. SpeedUpAliveTest, Menu_Simulate and DisablePorts do not
// come from the file but from the switches on the command line, so this map fits only a station
// started with /SpeedUpAliveTest, /SIMULATE and /ForceDisablePorts.
Expected BeyondLimits(const std::string& data)
{
    // Bad values that end at their default need no entry below and are still checked through this
    // copy: DebugForeColor=-1 and an empty BackColor are both expected as an empty text.
    Expected e = Defaults(data);
    // Clamped to a bound: AlarmPictureTime 90000 to 60000, SmallCommentSize 200 to 128, the Nimbus
    // delay 3 to 5. Back to the default: AlarmCopyDelimiter 300 to 9. LeftMargin=x becomes 0, not
    // its default of 15. ShowInTaskBar=2 gives False although its default is True, so a 2 does not
    // count as set for this flag. An empty AlarmLogFileName also turns CreateLogFile off, despite
    // its 1. With MaxTestAlarms present, MaxAlarms is not split and stays 77. Periods count as
    // seconds here, so 5 becomes 5000.
    const std::map<std::string, std::string> changed = {
        {"MaxAlarms", "77"}, {"MaxTestAlarms", "0"}, {"AlarmColorBehaviour", "0"}, {"AutoReloadTranslations", "-5"},
        {"AutoAckRepeatedEvents", "0"}, {"AutoAckResetEvents", "3"}, {"AutoAckResetEventsTimeout", "1"},
        {"UnAssociatedResetEventsTimeout", "0"}, {"AlarmPictureTime", "60000"}, {"SpeechPictureTime", "-1"},
        {"AlarmCopyDelimiter", "9"}, {"AlarmPopup", "False"}, {"MatchCLIDIfExisting", "False"},
        {"ShowInTaskBar", "False"}, {"CreateLogFile", "False"}, {"AlarmLogFileName", ""},
        {"AlarmSoundFile", "/usr/share/sounds/x.wav"}, {"RelayBehaviour", "0"}, {"SmallCommentSize", "128"},
        {"CyclicWriteTimePeriodInSeconds", "True"}, {"AlarmLogFileCyclicWritePeriod", "5000"},
        {"NimbusCyclicWritePeriod", "0"}, {"NimbusCyclicLineFeedPeriod", "0"}, {"ServiceIntervals", "30,,60"},
        {"LeftMargin", "0"}, {"AutoViewMapKeyPresent", "True"}, {"SoundPrioFrom", "5"}, {"SoundPrioTo", "5"},
        {"RelayPrioFrom", "0"}, {"RelayPrioTo", "0"}, {"DebugViewSize", "0"}, {"NimbusDelayAndWaitForAck", "5"},
        {"NimbusRetryFailedTransmissions", "True"}, {"NetworkKeepAliveInterval", "0"}, {"NetworkTimeout", "100"},
        {"SpeedUpAliveTest", "True"}, {"Menu_Simulate", "True"}, {"DisablePorts", "True"},
    };
    for (const auto& [k, v] : changed) {
        // The same guard as in EveryKey: a name that Defaults does not know is reported here
        // instead of being added.
        EXPECT_TRUE(e.count(k)) << "no default for " << k;
        e[k] = v;
    }
    // In "30,,60" the second interval is empty, so the default caption for 60 no longer applies.
    // Erasing the name only stops it from being compared; it does not demand that the dump lacks
    // it. The first caption, for 30, is still checked.
    e.erase("ServiceIntervalCaptions(2)");
    return e;
}

// Checks one way only: each expected name must be in the dump with the same text, while a dumped
// name that is not expected passes unnoticed. A new settings variable is therefore covered only
// once it is added to Defaults. The last argument labels the messages, since several tests share
// this function.
void ExpectDump(const StationProcess& station, const Expected& expected, const char* what)
{
    // Read once, so that all comparisons see the same state. The tests here call this after
    // stop(), so the dump has to remain readable once the station has ended.
    const auto dump = station.dump();
    for (const auto& [name, value] : expected) {
        const auto it = dump.find(name);
        // A missing name is a failure of its own, kept apart from a wrong value. Neither ends the
        // loop, so one run lists all the differences.
        if (it == dump.end())
            ADD_FAILURE() << what << ": " << name << " missing from the dump";
        else
            EXPECT_EQ(it->second, value) << what << ": " << name;
    }
}

// Google Test builds a new fixture object for each test, so no settings, logs or alarms carry over
// from one test to the next. The folders are members and the station is a local of the test body,
// so the station is destroyed before the folders it works in.
class StartupSettingsTest : public ::testing::Test {
protected:
    ProgramFolder program;
    // Its path goes to the station as /PATH: and is also where the tests look for the log and the
    // registry file afterwards.
    TempFolder data;
};

} // namespace

// The baseline for the other tests: if this one fails, look at Defaults first, because EveryKey
// and BeyondLimits start from the same map.
TEST_F(StartupSettingsTest, EmptySettingsFileGivesTheDefaults)
{
    // The settings must be in place before start(), as the station reads them while starting.
    data.write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\n");
    StationProcess station(program, {"/PATH:" + data.path()});
    ASSERT_TRUE(station.start());
    // Waiting is required before the stop: StartupComplete is expected as True, which an earlier
    // dump could not show. ASSERT ends the test here, as nothing after a failed start would tell
    // more, and the station's error output explains the failure.
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();
    // Checks the exit code as well as ending the station. It is only an EXPECT, so the dump is
    // still compared after a bad exit.
    EXPECT_EQ(station.stop(), ExitNormal);
    ExpectDump(station, Defaults(data.path()), "defaults");
}

// Covers the conversions between file and variable: units, trimming, rounding, and paths such as
// bell.wav, which is expected under the data folder's Sound directory.
TEST_F(StartupSettingsTest, EveryKeySetIsReadWithItsConversion)
{
    data.write("Settings/Orvane.INI", kEveryKey);
    StationProcess station(program, {"/PATH:" + data.path()});
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();
    EXPECT_EQ(station.stop(), ExitNormal);
    ExpectDump(station, EveryKey(data.path()), "every key");
    // Relay behaviour 0: the relay port stays closed at rest, nothing logged.
    EXPECT_EQ(SystemLogText(data.path()).find(LanguageText(1046)), std::string::npos);
}

// Runs the file of bad values together with the switches. The ports are given both a forced and an
// asking switch, and the forced one must win without a question.
TEST_F(StartupSettingsTest, ValuesBeyondTheLimitsAndTheSwitches)
{
    data.write("Settings/Orvane.INI", kBeyondLimits);
    StationProcess station(program, {"/PATH:" + data.path(), "/nobcol", "/SpeedUpAliveTest", "/SIMULATE",
                                     "/ForceDisablePorts", "/AskForDisablePorts"});
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();
    EXPECT_EQ(station.stop(), ExitNormal);
    ExpectDump(station, BeyondLimits(data.path()), "limits");
    // Only the forced switch speaks; nothing is asked.
    const std::string said = station.standardError();
    // Text 1148 reports the disabled ports and must be on the error output; text 1147 belongs to
    // the question and must be absent.
    EXPECT_NE(said.find(LanguageText(1148)), std::string::npos) << said;
    EXPECT_EQ(said.find(LanguageText(1147)), std::string::npos) << said;
    const std::string log = SystemLogText(data.path());
    EXPECT_EQ(findLogLine(log, LanguageText(1148)).category, 3) << log;  // a warning
}

// Uses the same file as the test of all keys, so what differs in the dump comes from running as a
// service. The switch is in lower case here and in mixed case in the test above, and must work
// both ways. A service has nobody to ask, so /askfordisableports alone is expected to disable the
// ports.
TEST_F(StartupSettingsTest, ServiceForcesTheScreenSettingsOff)
{
    data.write("Settings/Orvane.INI", kEveryKey);
    StationProcess station(program, {"/PATH:" + data.path(), "/RunAsService", "/askfordisableports"});
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();
    EXPECT_EQ(station.stop(), ExitNormal);
    // Only the names below change. AutoViewMap and AutoViewComment go off, yet their KeyPresent
    // flags stay True, because these record that the key is in the file and not what its value is.
    Expected e = EveryKey(data.path());
    for (const auto& [k, v] : std::map<std::string, std::string>{
             {"RunningAsService", "True"}, {"AlarmPictureTime", "-1"}, {"SpeechPictureTime", "-1"},
             {"AlarmPopup", "False"}, {"AutoViewComment", "False"}, {"AutoViewMap", "False"},
             {"AlarmSound", "0"}, {"AlarmSoundFile", ""}, {"AlarmColorBehaviour", "0"}, {"DisablePorts", "True"},
             {"AutoViewMapKeyPresent", "True"}, {"AutoViewCommentKeyPresent", "True"}})
        e[k] = v;
    ExpectDump(station, e, "service");
    // The disabled ports are logged as a warning before the start completes.
    const std::string log = SystemLogText(data.path());
    // The offsets give the order of the two lines in the log. Both are checked against npos first,
    // since a line that was not found has no position to compare.
    const SystemLogLine disabled = findLogLine(log, LanguageText(1148));
    const SystemLogLine started = findLogLine(log, LanguageText(1014));
    ASSERT_NE(disabled.offset, std::string::npos) << log;
    ASSERT_NE(started.offset, std::string::npos) << log;
    EXPECT_EQ(disabled.category, 3) << log;
    EXPECT_LT(disabled.offset, started.offset) << log;
}

// With RelayBehaviour=1 the station tries to open the relay port during the start, whereas the
// test of all keys has 0 and expects no such line. The failure must be logged and must not stop
// the start.
TEST_F(StartupSettingsTest, RelayPortThatCannotOpenIsLoggedOnce)
{
    // RelayPort=3 stands for COM3, and [SerialDevices] maps that name to a path in the test's own
    // folder where nothing is created. Opening it therefore fails on any machine, whatever serial
    // ports that machine has.
    data.write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\nRelayPort=3\r\nRelayBehaviour=1\r\n"
                                      "[SerialDevices]\r\nCOM3=" + data.path() + "no-such-device\r\n");
    StationProcess station(program, {"/PATH:" + data.path()});
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();
    EXPECT_EQ(station.stop(), ExitNormal);
    const std::string log = SystemLogText(data.path());
    const std::string text = LanguageText(1046) + " (COM3)";
    EXPECT_EQ(findLogLine(log, text).category, 1) << log;  // a failure
    // The first hit proves that the line is there; the second search starts one character further
    // on and must find nothing, so the text occurs exactly once.
    const size_t at = log.find(text);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(text, at + 1), std::string::npos) << log;
}

namespace {

// Alarm files written the way the event store writes them.
void StoreAlarms(const TempFolder& data, int count)
{
    // Never used by name, but it exists until the function returns. It is therefore gone before
    // the caller starts the real station on the same folder.
    ScopedStation st(data.path(), binaryDir());
    for (int n = 1; n <= count; ++n) {
        cAlarm a;
        a.m_FilePointer = n;
        // Dates count in days, so the alarms lie about one day back, well under the default
        // MaxAlarmDays of 30. The step of n / 100000 of a day is 0.864 seconds, which gives the
        // alarms different, rising times: about 0.9, 1.7 and 2.6 seconds after that point.
        a.m_ArrivedTime = Now() - 1.0 + n / 100000.0;
        a.m_TimeStamp = a.m_ArrivedTime;
        a.m_TranslatedPrio = "1";
        // Odd numbers get status 0 and even ones 5, so three alarms have 0, 5 and 0. The load must
        // count both kinds.
        a.m_Status = n % 2 ? 0 : 5;
        a.m_AlarmCode = "C" + std::to_string(n);
        // Declared inside the loop, so each file starts from an empty buffer and holds one alarm
        // only.
        std::string bytes;
        a.WriteToDisk(bytes, 0);
        // The file name is made from the same number as m_FilePointer, so the two must stay in
        // step.
        data.write("Data/Events/" + EventFileName(n), bytes);
    }
}

} // namespace

// Builds a full data folder, starts the station on it and then checks three things in turn: the
// dump of the running station, a real connection to its port, and the files and log left behind
// after the stop.
TEST_F(StartupSettingsTest, PortsTranslationsAndStoredAlarmsWithThePortsOpenBeforeTheLoad)
{
    // Chosen at run time so that the test does not depend on a fixed port being free. The same
    // number is written to the port file and used by the client further down.
    const quint16 tcpPort = FreeTcpPort();
    data.write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\n");
    // "Text=Objects" ties the port to Objects.IDCode and Objects.TypeCode below. There is no
    // PortDescription, so the port's own name is expected in its place.
    data.write("Settings/Port1.ini", "[General]\r\nPortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                                         std::to_string(tcpPort) + "\r\nMessageFormat=2\r\n[Translate]\r\nText=Objects\r\n");
    // A backup of the first port's file: never a second port on its line.
    data.write("Settings/Port1.old.ini", "[General]\r\nPortType=TCPS\r\nBindSocketToAddress=127.0.0.1\r\nPortNumber=" +
                                             std::to_string(tcpPort) + "\r\nMessageFormat=2\r\n");
    // Port number 0 lets the system pick a free UDP port, so this port cannot collide with another
    // program.
    data.write("Settings/Port2.ini", "[General]\r\nPortType=UDP\r\nPortSetting=0\r\nBindSocketToAddress=127.0.0.1\r\n"
                                     "PortNumber=0\r\nMessageFormat=2\r\nPortDescription=Second\r\n");
    // A backup listed before its port's own file: the own file still wins.
    data.write("Settings/Port2.bak.ini", "[General]\r\nPortType=UDP\r\nPortSetting=0\r\nBindSocketToAddress=127.0.0.1\r\n"
                                         "PortNumber=0\r\nMessageFormat=2\r\nPortDescription=Backup\r\n");
    // Neither this type nor the unknown one in PortX.ini may yield a port, which is why the dump
    // must stop at PortCollection(2).
    data.write("Settings/Port3.ini", "[General]\r\nPortType=none\r\n");
    data.write("Settings/PortX.ini", "[General]\r\nPortType=PIGEON\r\n");
    data.write("Settings/Objects.IDCode", "100;Object hundred\r\n200;Object two hundred\r\n");
    data.write("Settings/Objects.TypeCode", "1;5;Alarm\r\n");
    // Has to run before the station starts, because the alarms are loaded during the start. The 3
    // must match the AlarmCollection value checked below.
    StoreAlarms(data, 3);

    StationProcess station(program, {"/PATH:" + data.path()});
    // The second port's filter box was unticked at the last shut-down; the
    // store is the station's own, in its data folder.
    data.write("Registry.ini", "[Settings]\nCheck_Debug_Port_Second=0\n");
    ASSERT_TRUE(station.start());
    ASSERT_TRUE(station.waitForStartup()) << station.standardError();

    // Taken while the station still runs. Using at() on a missing name throws, which Google Test
    // reports as a failure of this test.
    const auto dump = station.dump();
    EXPECT_EQ(dump.at("PortCollection(1)"), "Port1|Port1|0");
    // "Second" comes from Port2.ini; "Backup" here would mean that the .bak file had won.
    EXPECT_EQ(dump.at("PortCollection(2)"), "Port2|Second|0");
    EXPECT_EQ(dump.count("PortCollection(3)"), 0u);
    // These boxes count from 0, the ports above from 1. Port1 has no stored state and comes up
    // ticked, while Second takes its 0 from Registry.ini.
    EXPECT_EQ(dump.at("Check_Debug_Port(0)"), "Port1|1");
    EXPECT_EQ(dump.at("Check_Debug_Port(1)"), "Second|0");
    EXPECT_EQ(dump.at("DebugPortCount"), "2");
    // The length of "Second", 6 characters against 5 for "Port1", so the description is what
    // counts.
    EXPECT_EQ(dump.at("LongestPortNameLength"), "6");
    EXPECT_EQ(dump.at("TranslationCollection"), "Objects");
    EXPECT_EQ(dump.at("AlarmCollection"), "3");

    // The ports are open.
    QTcpSocket peer;
    // connectToHost only begins an attempt, so its result shows in a later call. A refused attempt
    // returns the socket to the unconnected state, and the next call tries again until the time is
    // up. While an attempt is under way the socket is left alone.
    EXPECT_TRUE(WaitFor(
        [&] {
            if (peer.state() == QAbstractSocket::ConnectedState)
                return true;
            if (peer.state() == QAbstractSocket::UnconnectedState)
                peer.connectToHost(QHostAddress::LocalHost, tcpPort);
            return false;
        },
        PatientMs));
    // Drops the connection at once, so the station is not stopped with this client still attached.
    peer.abort();
    // Must come before Registry.ini is read, because the station writes the box states back when
    // it shuts down.
    EXPECT_EQ(station.stop(), ExitNormal);
    // The boxes' states go back into the data folder; nothing goes to the
    // home folder of the user that ran the station.
    const std::string registry = data.read("Registry.ini");
    // This key was not in the file the test wrote, so finding it proves that the station saved its
    // own state.
    EXPECT_NE(registry.find("Check_Debug_Port_Port1=1"), std::string::npos) << registry;
    EXPECT_NE(registry.find("Check_Debug_Port_Second=0"), std::string::npos) << registry;
    // Hidden entries are included, since settings are often kept in dot files. Without
    // NoDotAndDotDot the list would hold "." and ".." and never be empty.
    EXPECT_TRUE(QDir(QString::fromStdString(station.configFolder()))
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                    .isEmpty());

    const std::string log = SystemLogText(data.path());
    // The four positions must rise: start, skipped backup, listening port, start complete. A
    // missing start line gives npos, the largest value, and so fails the first comparison below.
    const size_t started = log.find(LanguageText(1005));
    const size_t skipped = log.find(LanguageText(3701) + " 'Port1.old.ini'");
    const size_t complete = log.find(LanguageText(1014));
    ASSERT_NE(skipped, std::string::npos) << log;
    EXPECT_NE(log.find(LanguageText(3701) + " 'Port2.bak.ini'"), std::string::npos) << log;
    EXPECT_LT(started, skipped);
    EXPECT_LT(skipped, complete);
    // The ports open before the stored alarms load, so that receivers are
    // answered meanwhile: the listening line comes before the start is
    // complete, after the settings.
    const size_t listening = log.find("Port1: ");
    EXPECT_GT(listening, skipped) << log;
    // This also catches a missing listening line, because npos is not less than any position.
    EXPECT_LT(listening, complete) << log;
    // An unknown port type is passed over without a line in the log.
    EXPECT_EQ(log.find("PortX"), std::string::npos);
}

// Starts the station twice with nothing changed but the font size and compares the measured sizes.
// No fixed numbers are expected, because they depend on the fonts of the machine.
TEST_F(StartupSettingsTest, DesktopMeasuresTextInTheStatusBoxFont)
{
    // The status box heights and the smallest column width are measured in
    // the main window's font, which takes the status box's font size.
    struct Measures {
        double height = 0, width = 0;
    };
    // Uses its own data folder for each call, so the second run sees nothing of the first. The
    // checks inside are EXPECT because the lambda returns a value.
    auto measure = [&](const std::string& fontSize) {
        TempFolder folder;
        folder.write("Settings/Orvane.INI", "[General]\r\nLanguage=001\r\nMinColumnWidth=1\r\nStatusBarFontSize=" +
                                                fontSize + "\r\n");
        StationProcess station(program, {"/PATH:" + folder.path()});
        // Gives the station a display name, while the offscreen platform lets Qt lay out and
        // measure text without a real screen. Both must be set before start(), since a process
        // receives its environment when it is created.
        station.setEnv("DISPLAY", ":orvane-test");
        station.setEnv("QT_QPA_PLATFORM", "offscreen");
        Measures m;
        EXPECT_TRUE(station.start());
        EXPECT_TRUE(station.waitForStartup()) << station.standardError();
        // Both sizes are read before the stop, from the running station. std::stod throws if the
        // text is not a number, which ends the test as failed.
        m.height = std::stod(station.setting("UnackedStatusBarHeight"));
        m.width = std::stod(station.setting("MinColumnWidth"));
        EXPECT_EQ(station.stop(), ExitNormal);
        return m;
    };
    const Measures small = measure("8");
    const Measures large = measure("40");
    // The font grows five times, from 8 to 40, but only more than three times is demanded, which
    // leaves room for rounding and fixed margins. A height of 200 at size 8 would have to exceed
    // 600 at size 40.
    EXPECT_GT(large.height, small.height * 3);
    EXPECT_GT(large.width, small.width * 3);
}
