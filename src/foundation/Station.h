#pragma once
// The program-wide state of one station: its folders and role, the run-time
// flags the timers and handlers share, the collections of ports, translations
// and alarms, and every setting that start-up reads once into a variable
// named after its key.
//
// Code reaches the running station through station(). Tests build their own
// Station on a temporary data folder and make it current with ScopedStation
// (app/Station.h).
//
// The state lives below every layer that reads it. A part that an upper layer
// owns (a list model, the port controls, the timers) is held here only as a
// pointer to a declared class: the layers below never look inside it, and
// the upper layer makes it and installs it (app/Station.h lists what the
// program installs when it makes a station).
//
// Members carry the names of their settings keys and the types the keys are
// read into (Integer = int16_t, Long = int32_t). Each member starts with the
// value its default key text gives after the limits are applied, so a station
// that reads no settings file behaves like one whose file holds the defaults.

#include "foundation/AlarmCollection.h"
#include "foundation/HeldResetEvents.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class cAlarm;
class cTranslate;
class cPort;
class SystemLogModel;
class DebugListModel;
class SystemLogView;
class DebugView;
class MessageBoxPresenter;
class LanguageTable;

class Station {
public:
    // dataPath and programPath are folder names; a missing trailing "/" is added.
    explicit Station(std::string dataPath = {}, std::string programPath = {});
    ~Station();
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    // The station that station() returns; nullptr clears it.
    static void setCurrent(Station* station);
    static Station* current();

    // ---------------------------------------------------------------------
    // Folders and role
    // ---------------------------------------------------------------------
    std::string DataPath;     // data folder, ends in "/"
    std::string ProgramPath;  // program folder (language and default files), ends in "/"

    bool IsNetworkClient = false;
    bool IsNetworkServer = false;
    bool RunningAsService = false;

    // On a network client: the whole text of the server's Settings/Orvane.INI
    // (lines ended by CR LF), fetched once at start-up.
    std::string ServerIniText;

    // On a network client: asks the server for a text file (a path relative
    // to the server's data folder) and returns its text, empty when no reply
    // came. Installed by the station network; unset means "no reply".
    std::function<std::string(const std::string& relativeFile)> ReadTextFileFromServer;
    // Text of the reply to the last awaited request.
    std::string NetworkReplyText;

    // ---------------------------------------------------------------------
    // Run-time state
    // ---------------------------------------------------------------------
    bool StartupComplete = false;
    bool StartupAborted = false;
    // A stop came while the stored alarms were loading: the stop leaves
    // what depends on them (held files, last events, the counter) as it is.
    bool StoreLoadCut = false;
    bool ShuttingDown = false;
    // The data folder's path no longer leads to the folder this station
    // holds (moved away, removed, replaced): nothing more is written by the
    // path, which would write into a folder that is not the station's.
    bool DataFolderLost = false;
    // Whether the data folder's path still leads to the folder this station
    // holds (setting DataFolderLost when not): looked at now when LookNow
    // asks, else only when the system's notices do not vouch for it; unset:
    // not looked at.
    std::function<bool(bool LookNow)> DataFolderStillHeld;
    // The one check before anything more is written by the path: the data
    // folder was found lost, or is found lost now.
    bool DataFolderGone(bool LookNow = false) const
    {
        return DataFolderLost || (DataFolderStillHeld && !DataFolderStillHeld(LookNow));
    }
    bool NetworkDisconnected = false;
    int16_t UserLevel = 0;
    bool DisablePorts = false;
    bool SpeedUpAliveTest = false;

    std::vector<std::shared_ptr<cPort>> PortCollection;
    std::vector<std::shared_ptr<cTranslate>> TranslationCollection;
    std::shared_ptr<cTranslate> DefaultTranslation;
    // Every alarm of both alarm lists, oldest first; see
    // foundation/AlarmCollection.h for how alarms are added, removed and
    // changed.
    IndexedAlarmCollection AlarmCollection;
    // Reset events held for their alarm; see foundation/HeldResetEvents.h.
    HeldResetEventList UnAssociatedResetEvents;

    std::array<int16_t, 8> InetState{};

    // Seconds left of the current countdown wait; the 100 ms timer lowers it
    // by 0.1 per tick while above 0. Waits end by their own deadline; this
    // value is kept for the code that reads it.
    float WaitCountdown = 0.0f;

    int16_t AlarmSoundState = 0;  // 0 off, 1 once requested, 2 playing once, 3 repeat requested, 4 repeating
    bool RelayTriggered = false;
    int16_t LongestPortNameLength = 0;
    int16_t DebugPortCount = 0;
    int32_t ContinuousDebugFileNumber = 0;  // not 0 while the continuous debug file is open
    // Per port and direction, the traced line so far, so that secrets split
    // between chunks are masked (see MaskTraceSecrets).
    std::map<std::string, std::string> TraceLinesSoFar;

    // Main window state read by the foundation.
    bool DebugShown = false;  // rows go into the debug list only while set

    // The own message box's last question and its answer (-1 while it is
    // open; 1 OK, 6 Yes, 7 No). Every question has a box and an answer of its
    // own (foundation/MessageBox.h); these only tell the last one.
    int32_t MessageBoxAnswer = 0;
    std::string MessageBoxText;
    int32_t MessageBoxButtons = 0;  // 4 Yes/No, 32 question icon, 64 information icon

    // List refresh requests served by the 100 ms timer.
    bool RefreshUnackedList = false;
    bool RefreshAckedList = false;
    bool RefreshListNumbers = false;

    // Selection of the translation tree and the ID-code list: the name of
    // the translation whose lists are shown ("" none), the translation whose
    // objects are listed, the chosen object's position in its m_IdCodes
    // (-1 none; 32-bit, so that objects beyond 32,767 can be chosen too),
    // the chosen row's key ("" none), and the kind number of the node the
    // lists were last filled for (unset before the first fill).
    std::string CurrentTranslationName;
    std::shared_ptr<cTranslate> SelectedTranslation;
    int32_t SelectedIDCodeIndex = -1;
    std::string SelectedIDCodeItem;
    std::optional<int16_t> CurrentTranslationKind;

    // The system-log list and the debug list (lists/LogLists.h), made with
    // the station by InstallLogLists, and the same two lists as the system
    // log and the traffic trace fill them (foundation/LogViews.h); none
    // before: the log and the trace then go to their files only. And the
    // window that asks the own message box questions (none when headless).
    std::shared_ptr<SystemLogModel> SysLogList;
    std::shared_ptr<DebugListModel> DebugList;
    std::shared_ptr<SystemLogView> SysLogView;
    std::shared_ptr<DebugView> DebugListView;
    std::shared_ptr<MessageBoxPresenter> MessageBoxWindow;

    // The texts of the loaded language file (empty until LoadLanguageFile).
    std::unique_ptr<LanguageTable> Language;

    // The pseudo-random generator: Randomize() seeds it once at start-up from
    // the clock; Rnd() draws a number in [0, 1).
    void Randomize();
    void Randomize(uint32_t seed);
    double Rnd();

    // ---------------------------------------------------------------------
    // Settings ([General] unless noted). "own" = the station's own file
    // (ReadIniString), otherwise the main settings file (ReadMainIniString).
    // ---------------------------------------------------------------------
    std::string AlarmDateFormat = "Short Date";  // own
    std::string AlarmTimeFormat = "Long Time";   // own
    std::string AlarmFileFormat =
        "[Date];[Time];[ProtocolType];[TrPrio];[TrIDCode];[TrTypeCode];[AlarmCodeToStore];[Originator]";
    std::string AlarmLogFileFileFormat =
        "[Date]|[Time]|[AlarmCodeToStore]|[ProtocolType]|[TrPrio]|[TrTypeCode]|[TrIDCode]";
    std::string AlarmLogFileDateFormat = "Short Date";
    std::string AlarmLogFileTimeFormat = "Long Time";
    std::string AlarmLogFileCyclicWriteString;
    std::string NimbusCyclicWriteString;
    int32_t AlarmPictureTime = -1;   // own, ms, -1..60000
    int32_t SpeechPictureTime = -1;  // own, ms, -1..60000
    bool AlarmPictureUseSoundPrio = false;  // own
    bool AlarmPopup = true;                 // own, True only for "1"
    int16_t AlarmSound = 0;                 // own
    int16_t AliveTestType = 0;
    int16_t AliveTest2Type = 0;
    int16_t AliveTestTypeReset = 0;
    int16_t AliveTest2TypeReset = 0;
    int16_t AliveTest2ResetTimerPrio = 9999;
    bool AliveTestDebug = false;
    std::string ArchiveLogFileTimeFormat;
    int32_t AutoAckRepeatedEvents = 0;      // seconds, >= 0
    int16_t AutoAckResetEvents = 0;         // 0..4
    int16_t AutoAckResetEventsTimeout = 1;  // minutes, >= 1 (default "0" becomes 1)
    bool AutoCloseResetEvents = false;
    bool AutoExchangeServiceInfo = false;
    int16_t AutoReloadTranslations = 0;  // seconds; 1..4 become 5
    bool AutoViewComment = false;        // own, True only for "1"
    bool AutoViewMap = false;            // own, True only for "1"
    bool ContinousDebugToFile = false;
    bool ContinousDebugFormatAsHex = false;
    std::string ContinousPrinterFormat;
    bool CreateTypeLogFiles = false;
    bool CreateObjectLogFiles = false;
    int16_t DebugViewSize = 200;
    std::string DumpPrinterFormat;       // own
    std::string UnackedStatusBarFormat;  // own
    std::string AckedStatusBarFormat;    // own
    bool FloatingDebugWindow = false;    // own
    bool FloatingSysLogWindow = false;   // own
    // Own key "BackColor" as 0xRRGGBB; unset when the key is empty.
    std::optional<uint32_t> ListBackColor;
    int32_t LogFileSavePeriod = 30;  // days; negative keeps every file
    int32_t LogViewSize = 1000;
    std::string ManualTransmissionFormat = "[AlarmCodeToStore] [ProtocolType] [TrPrio] [TrTypeCode] [TrIDCode]";
    bool MatchCLIDIfExisting = false;  // own, True only for "1"
    int32_t MaxAlarmDays = 30;
    int32_t MaxAlarms = 2500;      // default "5000" halved because MaxTestAlarms defaults to "-99"
    int32_t MaxTestAlarms = 2500;  // default "-99": takes half of MaxAlarms
    std::string MSMQFormatName;
    std::string MSMQLabel;
    std::string MSMQBody;
    int32_t NimbusDelayAndWaitForAck = 0;  // [Nimbus] DelayAndWaitForAck; 1..4 and negative become 5
    std::string NimbusFormat = "1|[Date]|[Time]|[AlarmCodeToStore]|[ProtocolType]|[TrPrio]|[TrTypeCode]|[TrIDCode]";
    int32_t NimbusPort = -1;                      // [Nimbus] Port; -1 on a client
    // [Nimbus] BindSocketToAddress: the one local address the paging link
    // listens on (127.0.0.1 keeps it to this machine); empty: every address.
    std::string NimbusBindSocketToAddress;
    // [Nimbus] ClientAddresses: the addresses a paging system may connect
    // from, written as [NetWork] ClientAddresses is; empty or "*": every
    // address.
    std::string NimbusClientAddresses;
    bool NimbusRetryFailedTransmissions = false;  // [Nimbus] RetryFailedTransmissions
    std::string ObjectLogFileFormat =
        "[Date]|[Time]|[AlarmCodeToStore]|[ProtocolType]|[TrPrio]|[TrTypeCode]|[TrIDCode]";
    std::string ObjectLogFileDateFormat = "Short Date";
    std::string ObjectLogFileTimeFormat = "Long Time";
    std::string PrinterDateFormat = "Short Date";  // own
    std::string PrinterTimeFormat = "Long Time";   // own
    int16_t PrinterISO2DOS = 0;
    int16_t PrinterPort = -1;  // -1 on a client
    int16_t RelayPort = -1;    // -1 on a client
    int16_t RelayPrioFrom = -1;  // key "RelayPrio"
    int16_t RelayPrioTo = -1;
    int16_t RelayBehaviour = 1;
    int32_t RelayDelay = 10;
    bool ResetAliveTestTimers = false;
    bool ResetAliveTest2Timers = false;
    bool SendNotTranslatedToOldAlarms = false;
    bool SIAAsciiBlockAsSeparateEvent = true;
    int16_t SIADecodeErrorType = 0;
    int16_t SmallCommentSize = 0;  // 0..128
    int16_t SoundPrioFrom = -1;    // own key "SoundPrio"
    int16_t SoundPrioTo = -1;
    // [Nimbus] StatusToBePassedToNimbus, kept without spaces and framed by ",".
    std::string StatusToBePassedToNimbus = ",0,1,2,3,4,";
    std::string TestTelegramAlarmCode;
    std::string TestTelegramRestoreCode;
    int16_t UnAssociatedResetEventsTimeout = 0;  // seconds, >= 0
    int32_t WaitForMLR2SIAASCIIBlockTimeout = 0;  // seconds
    int16_t WidthForNumber = 4;                   // own
    bool ZeroTrimObjectId = false;
    int32_t SystemTimerInterval = 100;  // ms, interval of the system timer

    // Applies the limits of the numeric settings and the role rules (service,
    // client) to the values read. Start-up calls it once after reading the
    // keys; calling it again changes nothing.
    void ApplySettingLimits();

    // Conversions from a key's text to its variable, for the keys whose rule
    // is more than "numeric value in range".
    static bool BoolSetting(std::string_view text);        // numeric value not 0
    static bool BoolSettingIsOne(std::string_view text);   // numeric value exactly 1
    // "SoundPrio"/"RelayPrio": "-1" = every priority, otherwise "from-to".
    static void ParsePrioRange(std::string_view text, int16_t& from, int16_t& to);
    // "StatusToBePassedToNimbus": spaces removed, "," added before and after.
    static std::string NormalizeStatusList(std::string_view text);
    // "BackColor": "RRGGBB" hexadecimal; unset when empty.
    static std::optional<uint32_t> ParseBackColor(std::string_view text);
    // Sets MaxAlarms / MaxTestAlarms from their key values ("-99" rule).
    void SetMaxAlarms(int32_t maxAlarms, int32_t maxTestAlarms);

    // Day-file folders by role ("LogFiles/" or "LogFiles_Client/" under DataPath).
    std::string LogFilesFolder() const;
    std::string AlarmFilesFolder() const;
    // DataPath + "Settings/Orvane.INI"
    std::string MainIniFile() const;

private:
    std::mt19937 m_random;

    // ---------------------------------------------------------------------
    // Alarm model (alarm store, translations): state and hooks it needs
    // ---------------------------------------------------------------------
public:
    // The main window's alarm lists, ID-code list and start-up progress as
    // the alarm model sees them (alarms/AlarmViews.h); a no-op stand-in is
    // installed on first use when none is set.
    std::shared_ptr<class AlarmViews> AlarmListViews;
    // The translation tree (lists/TranslationTreeModel.h),
    // created on first use.
    std::shared_ptr<class TranslationTreeModel> TreeView_Translations;
    // The object, type-code and data-code lists of the translation shown
    // (lists/TranslationLists.h), created on first use.
    std::shared_ptr<class TranslationListModels> TranslationLists;
    // Writes the objects' state changes to their journals, a slice at a time
    // (alarms/translation/LastEvents.h); made on first use.
    std::shared_ptr<class SlicedJob> ObjectStateJournalJob;
    // Trimming and purging under way, a batch of alarms at a time
    // (alarms/store/AlarmTrimming.cpp); made on first use.
    std::shared_ptr<class AlarmRemovals> AlarmRemovals;
    // The purge by age choosing its alarms, a slice at a time
    // (alarms/store/AlarmPurge.cpp); made on first use.
    std::shared_ptr<class AgedAlarmChoice> AgedAlarmChoice;
    // The line printer's line and what it has not printed
    // (alarms/presentation/LinePrinter.h); made on first use.
    std::shared_ptr<class LinePrinter> LinePrinter;
    // On a client: the operator's name and initials from the server's LOGIN
    // reply.
    std::string LoggedInUserName;
    std::string LoggedInUserInitials;
    // Station network: a server passes an alarm to its clients (mode 2 =
    // all, 3 = all but clientIndex, else clientIndex only); a client sends
    // a changed alarm to its server (false when it could not be sent).
    // Installed by the station network; unset sends nothing.
    std::function<void(int16_t mode, int16_t clientIndex, cAlarm& alarm, int16_t messageType)>
        SendAlarmToClients;
    std::function<bool(cAlarm& alarm)> SendChangedAlarmToServer;

    // ---------------------------------------------------------------------
    // Alarm processing and the two alarm lists
    // ---------------------------------------------------------------------
public:
    // The alarm lists as item models (lists/AlarmListModel.h);
    // installed with InstallAlarmListViews, none before.
    std::shared_ptr<class AlarmListModel> ListView_Unacked;
    std::shared_ptr<class AlarmListModel> ListView_Acked;
    bool HasNumberColumn = false;       // some alarm list has a NUMBER column
    int16_t TrPrioColumnUnacked = -1;   // sub-item of the priority column, -1 = none
    int16_t TrPrioColumnAcked = -1;
    bool ViewStatusAsNumber = false;    // own
    bool AlwaysShowLastAlarm = false;   // own
    bool ViewAlarmStatusBar = false;    // own
    // Main window state the processing reads and clears: the View menu's
    // "show new alarms automatically" check, the rows last clicked in each
    // alarm list and the status text of the selected alarm.
    bool Menu_Show_TabAutomatic = false;
    std::string LastSelectedUnackedItem;
    std::string LastSelectedAckedItem;
    std::string Text_AlarmInfo;
    // Shows a new alarm's row as the selected one: the main window makes the
    // list of unacknowledged alarms the current tab and runs its row click.
    // Unset (headless, tests) does nothing.
    std::function<void(const std::string& rowKey)> SelectNewAlarmRow;
    // On a network server: sends one object's state to client stations
    // (mode 2 with client index -1 = all). Installed by the station network;
    // unset sends nothing.
    std::function<void(int16_t mode, int16_t clientIndex, const std::shared_ptr<cTranslate>& translation,
                       const std::shared_ptr<class cIDCode>& idCode)>
        SendIDCodeStateToClients;
    // The running alarm number: the number the next alarm gets, the block of
    // numbers taken ahead and where it is recorded (alarms/store/EventStore.h,
    // GetNextAlarmId), made on first use.
    std::shared_ptr<class AlarmNumbering> AlarmNumbers;
    // Alarms, held reset events and lines still to be written, in the order
    // they came (alarms/store/EventStore.h).
    std::shared_ptr<class HeldBackFiles> HeldBack;
    // The room set aside in the data folder for a full disk
    // (alarms/store/FullDiskReserve.h) and its size in kB ([General]
    // FullDiskReserveKB, 0 = none).
    std::shared_ptr<class FullDiskReserve> FullDiskReserveState;
    int32_t FullDiskReserveKB = 4096;
    // Told how many alarms (and held reset events, and lines of stored
    // alarms) wait to be written while storing fails, each time that count
    // changes: the main window shows it. Unset tells nobody.
    std::function<void(size_t held)> AlarmsHeldChanged;
    // Told each line about storing: when alarms cannot be stored, which
    // senders are refused and which alarms are held to be written (storing
    // false), and when they are stored and written again (true). The program
    // passes it to syslog and its standard error, which do not share the
    // data folder's disk. Unset tells nobody.
    std::function<void(bool storing, const std::string& text)> AlarmStoreStateChanged;

    // ---------------------------------------------------------------------
    // Receiver ports
    // ---------------------------------------------------------------------
public:
    // The serial and socket control arrays of the receiver ports with the
    // debug panel's ignore choice (ports/PortControls.h); created on first
    // use by portControls().
    std::shared_ptr<class PortControls> PortControlArrays;
    // The port timer's current interval in milliseconds (100 for its first
    // tick, then 1000); the cyclic port service counts its countdowns by it.
    int32_t PortTimerInterval = 1000;

    // ---------------------------------------------------------------------
    // Start-up: settings the load sequence fills, and the controls and
    // timers it creates
    // ---------------------------------------------------------------------
public:
    bool IgnoreMultipleInstances = false;
    // [NetWork], always read from the station's own file.
    std::string ServerAddress;
    std::string ClientAddresses;
    int32_t NetworkPort = 17666;
    int32_t NetworkKeepAliveInterval = 5000;   // ms; below 0 -> 0, 1..999 -> 1000
    int32_t NetworkReconnectInterval = 60000;  // ms
    int32_t NetworkTimeout = 5000;             // ms, at least 100
    std::string AutoLoginUserName;
    std::string AutoLoginPassword;
    bool LogTraffic = false;                   // client only
    bool ViewLoginFormAutomatically = false;   // client only
    int32_t ServerProtocolVersion = 0;

    bool ToolBar = false;               // own
    int16_t AlarmColorBehaviour = 0;    // own, 0..3; 0 as a service and with /NOBCOL
    // Row colours of the colour states 0..9 as 0xRRGGBB.
    std::array<uint32_t, 10> ColorStateForeColors{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                                  0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};
    std::array<uint32_t, 10> ColorStateBackColors{};
    bool ViewAliveTestStatusInTree = false;
    int32_t AlarmCopyDelimiter = 9;     // character code 0..255
    // Own keys "DebugForeColor"/"DebugBackColor" as 0xRRGGBB; unset for "-1".
    std::optional<uint32_t> DebugForeColor;
    std::optional<uint32_t> DebugBackColor;
    bool CreateLogFile = false;
    std::string AlarmLogFileName;       // own; default DataPath + "Alarm.LOG"
    int16_t AliveTestBehaviour = 0;
    int16_t AliveTest2Behaviour = 0;
    std::string EditApp;                // own
    std::string TypeAndIDCodeEditApp;   // own
    std::string DataCodeEditApp = "Notepad.exe";  // own
    bool UseDynamicFormForObjectInfo = false;
    bool ShowInTaskBar = true;          // own, True only for "1"
    bool AutoViewMapKeyPresent = false;      // own key AutoViewMap holds a value
    bool AutoViewCommentKeyPresent = false;  // own key AutoViewComment holds a value
    std::string AlarmSoundFile;         // own; a bare name lies in DataPath + "Sound/"
    // [ObjectInfoEditform]: each entry "key=value" followed by a NUL.
    std::string ObjectInfoEditFormText;

    // View menu check marks and the status text box (own keys).
    bool Menu_Show_SysLog = false;
    bool Menu_Show_Debug = false;
    bool Menu_Show_IdCodes = false;
    bool Menu_Show_Types = false;
    bool Menu_Show_DataCodes = false;
    bool FullRowSelect = true;
    std::string FontName;                        // empty: the design font
    std::optional<float> StatusBarFontSize;      // points; unset when the key is empty
    std::optional<uint32_t> StatusBarForeColor;  // 0xRRGGBB
    std::optional<uint32_t> StatusBarBackColor;
    bool AllowEdit = false;
    bool ViewAlarmToolTip = false;
    float UnackedStatusBarHeight = 0;  // twips
    float AckedStatusBarHeight = 0;

    bool PrintLastDayUnackedAutomatically = false;  // own
    bool PrintLastDayAckedAutomatically = false;    // own
    // Own keys Printer.FontName/FontBold/FontItalic/FontSize as read; empty
    // leaves the printer's own value.
    std::string PrinterFontName;
    std::string PrinterFontBold;
    std::string PrinterFontItalic;
    std::string PrinterFontSize;

    bool ManualTransmission = false;
    int32_t AlarmLogFileCyclicWritePeriod = 0;  // ms; 0 = off
    int32_t NimbusCyclicWritePeriod = 0;        // ms; 0 = off
    int32_t NimbusCyclicLineFeedPeriod = 0;     // port-timer ticks; 0 = off
    bool CyclicWriteTimePeriodInSeconds = false;

    std::string ServiceIntervals = "30,60";  // minutes, ","-separated
    // Captions of the service submenu's interval items, in list order.
    std::vector<std::string> ServiceIntervalCaptions;
    bool ViewTypeCodeInfo = false;               // own
    bool ViewDynamicFormInAlarmComment = false;  // own

    bool Menu_Simulate = false;  // /SIMULATE
    float MinColumnWidth = 0;    // twips
    int16_t LeftMargin = 15;     // own
    int16_t TopMargin = 0;       // own

    // The relay output and the five timers.
    std::shared_ptr<class SerialControl> MSComm_Relay;
    std::shared_ptr<class MainTimers> Timers;

    // ---------------------------------------------------------------------
    // Main loop: what the timers keep between ticks (app/MainLoop.h), made
    // on first use by mainLoop().
    // ---------------------------------------------------------------------
public:
    std::shared_ptr<class MainLoopState> MainLoop;

    // ---------------------------------------------------------------------
    // Room for alarms: what the operator is told while alarms are refused
    // or held for want of room (alarms/store/RoomState.h), made on first use.
    // ---------------------------------------------------------------------
public:
    std::shared_ptr<struct RoomNotice> RoomForAlarms;
    // The system log's lines that wait for room (foundation/WaitingLogLines.h).
    std::shared_ptr<struct WaitingLogLinesState> WaitingLogLines;
    // Told each time the notice changes: the main window's banner follows
    // it. Unset tells nobody.
    std::function<void()> RoomNoticeChanged;
    // Told once as an episode begins (began true, with the notice's text)
    // and once as it ends (with what happened in it): the program writes it
    // to syslog and its standard error. Unset tells nobody.
    std::function<void(bool began, const std::string& text)> RoomEpisodeChanged;
};

// The current station. Aborts when none is set: every program and test
// makes one current before the code that reads program-wide state runs.
Station& station();

} // namespace orvane
