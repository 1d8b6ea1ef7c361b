[TEMPLATE]
Description=Main settings, section General

[Language]
Path=Station
Level=0
Category=1
Select=COMBO=001
Default=001
Combo_001=English
Description={
Number of the language file OX_Lang.<number> in the program folder. Every text of the station comes from it; the settings templates of the same number are used.
}

[IgnoreMultipleInstances]
Path=Station
Level=2
Category=1
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description={
On: a second station may start on the same data folder. Keep it off: two stations on one folder would overwrite each other's alarm files.
}

[SystemTimerInterval]
Path=Station
Level=2
Category=1
Select=TEXT
Default=100
Description={
Milliseconds between two ticks of the system timer, which drives the alarm sound, the relay, the reload of changed translations and delayed paging.
}

[NextAlarmId]
Path=Station
Level=2
Category=1
Select=TEXT
Default=0
Description={
The next alarm number the station gives. The station counts it itself; change it only when the station is stopped. While it runs, the station takes numbers 32 at a time and this key holds the number after them; its stop writes the number the next alarm gets.
}

[AllowEdit]
Path=Station
Level=1
Category=1,2
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the operator may edit texts in the alarm lists.

[ToolBar]
Path=Station
Level=0
Category=1
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the main window shows its toolbar.

[ShowInTaskBar]
Path=Station
Level=1
Category=1
Select=COMBO=0,1
Default=1
Combo_0=off
Combo_1=on
Description={
On: the minimised main window stays in the task bar; off: only the tray icon is left.
}

[FloatingDebugWindow]
Path=Station
Level=1
Category=1
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description={
On: the port traffic is shown in a window of its own instead of a tab of the main window.
}

[FloatingSysLogWindow]
Path=Station
Level=1
Category=1
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description={
On: the system log is shown in a window of its own instead of a tab of the main window.
}

[EditApp]
Path=Station/Editors
Level=1
Category=1,11
Select=BROWSE=Programs|*
Default=
Description={
Program that edits the information text of an object. Empty: the station's own editor.
}

[TypeAndIDCodeEditApp]
Path=Station/Editors
Level=1
Category=1,11
Select=BROWSE=Programs|*
Default=
Description={
Program that edits the ID-code and type-code tables; it gets the table's path. Empty: the station's own table editor.
}

[DataCodeEditApp]
Path=Station/Editors
Level=1
Category=1,11
Select=BROWSE=Programs|*
Default=Notepad.exe
Description=Program that edits the data-code tables; it gets the table's path.

[UseDynamicFormForObjectInfo]
Path=Station/Editors
Level=1
Category=1,11
Select=COMBO=0,1
Default=
Combo_0=off
Combo_1=on
Description={
On: object information is edited in the object-information form built from the section ObjectInfoEditform.
}

[MaxAlarms]
Path=Alarm lists
Level=0
Category=2,3
Select=TEXT
Default=5000
Description={
Most alarms kept in the two alarm lists. When there are more, the oldest acknowledged ones are archived.
}

[MaxTestAlarms]
Path=Alarm lists
Level=1
Category=2,3
Select=TEXT
Default=-99
Description={
Most test alarms kept in the lists. -99: half of MaxAlarms, which then keeps the other half for normal alarms.
}

[MaxAlarmDays]
Path=Alarm lists
Level=0
Category=2,3
Select=TEXT
Default=30
Description=Days an alarm stays in the lists before it is archived.

[WidthForNumber]
Path=Alarm lists
Level=1
Category=2
Select=TEXT
Default=4
Description=Digits of the alarm number shown in the NUMBER column.

[AlwaysShowLastAlarm]
Path=Alarm lists
Level=1
Category=2
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the newest alarm is always selected and scrolled into view.

[FullRowSelect]
Path=Alarm lists
Level=1
Category=2
Select=COMBO=0,1
Default=1
Combo_0=off
Combo_1=on
Description=On: a click selects the whole row of an alarm list.

[ViewStatusAsNumber]
Path=Alarm lists
Level=2
Category=2
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the STATUS column shows the status number instead of its text.

[ViewAlarmToolTip]
Path=Alarm lists
Level=1
Category=2
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: resting the mouse on an alarm shows its texts as a tip.

[MinColumnWidth]
Path=Alarm lists
Level=2
Category=2
Select=TEXT
Default=0
Description=Narrowest width of a list column, in characters.

[AlarmCopyDelimiter]
Path=Alarm lists
Level=2
Category=2
Select=TEXT
Default=9
Description={
Character code put between the columns when alarm rows are copied (9 = tab).
}

[ServiceIntervals]
Path=Alarm lists
Level=1
Category=2,3
Select=TEXT
Default=30,60
Description={
Minutes offered by the service-mode menu of an object, separated by commas.
}

[AlarmDateFormat]
Path=Alarm lists/Dates
Level=0
Category=2,6
Select=COMBOEDIT="Short Date","Long Date",YYYY-MM-DD,YY-MM-DD,DD.MM.YYYY
Default=Short Date
Combo_Short Date=the computer's short date
Description={
Date format of the alarm lists and the alarm day file; YYYY year, MM month, DD day.
}

[AlarmTimeFormat]
Path=Alarm lists/Dates
Level=0
Category=2,6
Select=COMBOEDIT="Long Time",HH:NN:SS,HH:NN
Default=Long Time
Combo_Long Time=the computer's time format
Description={
Time format of the alarm lists and the alarm day file; HH hour, NN minute, SS second.
}

[AlarmColorBehaviour]
Path=Alarm lists/Colours
Level=0
Category=2
Select=COMBO=0,1,2,3
Default=0
Combo_0=not coloured
Combo_1=by status
Combo_2=by priority
Combo_3=by status and priority
Description=How the rows of the alarm lists are coloured.

[ColorState_0]
Path=Alarm lists/Colours
Level=1
Category=2
Select=COLOR2
Default=FFFFFF;000000
Description={
Text and background colour of rows in colour state 0, as RRGGBB;RRGGBB.
}

[ColorState_1]
Path=Alarm lists/Colours
Level=1
Category=2
Select=COLOR2
Default=FFFFFF;000000
Description={
Text and background colour of rows in colour state 1, as RRGGBB;RRGGBB.
}

[ColorState_2]
Path=Alarm lists/Colours
Level=1
Category=2
Select=COLOR2
Default=FFFFFF;000000
Description={
Text and background colour of rows in colour state 2, as RRGGBB;RRGGBB.
}

[ColorState_3]
Path=Alarm lists/Colours
Level=1
Category=2
Select=COLOR2
Default=FFFFFF;000000
Description={
Text and background colour of rows in colour state 3, as RRGGBB;RRGGBB.
}

[ColorState_4]
Path=Alarm lists/Colours
Level=1
Category=2
Select=COLOR2
Default=FFFFFF;000000
Description={
Text and background colour of rows in colour state 4, as RRGGBB;RRGGBB.
}

[ColorState_5]
Path=Alarm lists/Colours
Level=1
Category=2
Select=COLOR2
Default=FFFFFF;000000
Description={
Text and background colour of rows in colour state 5, as RRGGBB;RRGGBB.
}

[ColorState_6]
Path=Alarm lists/Colours
Level=1
Category=2
Select=COLOR2
Default=FFFFFF;000000
Description={
Text and background colour of rows in colour state 6, as RRGGBB;RRGGBB.
}

[ColorState_7]
Path=Alarm lists/Colours
Level=1
Category=2
Select=COLOR2
Default=FFFFFF;000000
Description={
Text and background colour of rows in colour state 7, as RRGGBB;RRGGBB.
}

[ColorState_8]
Path=Alarm lists/Colours
Level=1
Category=2
Select=COLOR2
Default=FFFFFF;000000
Description={
Text and background colour of rows in colour state 8, as RRGGBB;RRGGBB.
}

[ColorState_9]
Path=Alarm lists/Colours
Level=1
Category=2
Select=COLOR2
Default=FFFFFF;000000
Description={
Text and background colour of rows in colour state 9, as RRGGBB;RRGGBB.
}

[BackColor]
Path=Alarm lists/Colours
Level=0
Category=2
Select=COLOR1
Default=
Description={
Background colour of the lists and the translation tree (RRGGBB). Empty: the system's colour.
}

[FontName]
Path=Alarm lists/Colours
Level=1
Category=2
Select=TEXT
Default=
Description=Font of the alarm lists. Empty: the system's font.

[ViewAlarmStatusBar]
Path=Alarm lists/Status bar
Level=1
Category=2
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the selected alarm's text is shown below each alarm list.

[UnackedStatusBarFormat]
Path=Alarm lists/Status bar
Level=1
Category=2
Select=TEXT=Alarm
Default=
Description={
Alarm template of the text below the list of unacknowledged alarms; [10] starts a new line.
}

[AckedStatusBarFormat]
Path=Alarm lists/Status bar
Level=1
Category=2
Select=TEXT=Alarm
Default=
Description={
Alarm template of the text below the list of acknowledged alarms; [10] starts a new line.
}

[StatusBarFontSize]
Path=Alarm lists/Status bar
Level=2
Category=2
Select=TEXT
Default=
Description=Font size of that text in points. Empty: the design size.

[StatusBarForeColor]
Path=Alarm lists/Status bar
Level=2
Category=2
Select=COLOR1
Default=
Description=Text colour of that text (RRGGBB).

[StatusBarBackColor]
Path=Alarm lists/Status bar
Level=2
Category=2
Select=COLOR1
Default=
Description=Background colour of that text (RRGGBB).

[ShowTabAutomatic]
Path=Alarm lists/Tabs
Level=0
Category=2
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: a new alarm brings the list of unacknowledged alarms to the front.

[ShowSysLog]
Path=Alarm lists/Tabs
Level=0
Category=2
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the system log tab is shown.

[ShowDebug]
Path=Alarm lists/Tabs
Level=1
Category=2
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the port traffic tab is shown (never on a client station).

[ShowIdCodes]
Path=Alarm lists/Tabs
Level=0
Category=2,11
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the ID-code tab is shown.

[ShowTypes]
Path=Alarm lists/Tabs
Level=0
Category=2,11
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the type-code tab is shown.

[ShowDataCodes]
Path=Alarm lists/Tabs
Level=1
Category=2,11
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the data-code tab is shown.

[ViewAliveTestStatusInTree]
Path=Alarm lists/Tabs
Level=1
Category=2,4
Select=COMBO=0,1
Default=
Combo_0=off
Combo_1=on
Description={
On: the translation tree shows the alive-test and service state of each object.
}

[LogViewSize]
Path=Alarm lists/Tabs
Level=1
Category=2,6
Select=TEXT
Default=1000
Description=Most rows of the system log list.

[DebugViewSize]
Path=Alarm lists/Tabs
Level=2
Category=2
Select=TEXT
Default=200
Description=Most rows of the port traffic list.

[DebugForeColor]
Path=Alarm lists/Tabs
Level=2
Category=2
Select=TEXT
Default=-1
Description={
Text colour of the port traffic list as RRGGBB; -1: the system's colour.
}

[DebugBackColor]
Path=Alarm lists/Tabs
Level=2
Category=2
Select=TEXT
Default=-1
Description={
Background colour of the port traffic list as RRGGBB; -1: the system's colour.
}

[Check_Debug_HexCode]
Path=Alarm lists/Tabs
Level=2
Category=2
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the port traffic is shown as hexadecimal byte values.

[Check_Debug_ShowLastRow]
Path=Alarm lists/Tabs
Level=2
Category=2
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the port traffic list follows its newest row.

[AutoAckRepeatedEvents]
Path=Alarm handling
Level=1
Category=3
Select=TEXT
Default=0
Description={
Seconds in which a repeat of an active alarm is closed at once. 0: repeats are never closed automatically.
}

[SendNotTranslatedToOldAlarms]
Path=Alarm handling
Level=1
Category=3,11
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description={
On: an event whose code no translation knows goes straight to the acknowledged alarms.
}

[NonTextDefaultPrio]
Path=Alarm handling
Level=2
Category=3
Select=TEXT
Default=
Description={
Priority given to events of ports without a text priority. Empty: the port's own.
}

[AlwaysApplyNonTextDefaultPrio]
Path=Alarm handling
Level=2
Category=3
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: NonTextDefaultPrio replaces every translated priority too.

[ZeroTrimObjectId]
Path=Alarm handling
Level=1
Category=3,11
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description={
On: leading zeros of ID codes are ignored, unless a translation's own ZEROTRIM= line says otherwise.
}

[AutoReloadTranslations]
Path=Alarm handling
Level=0
Category=3,11
Select=TEXT
Default=0
Description={
Seconds between checks for changed translation files; a changed file is loaded again. 0: no checks; 1 to 4 count as 5.
}

[AutoExchangeServiceInfo]
Path=Alarm handling
Level=2
Category=3
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: service-mode files (.ServiceIn) are imported.

[MatchCLIDIfExisting]
Path=Alarm handling
Level=2
Category=3
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description={
On: a caller id is matched against the originators of existing objects.
}

[SmallCommentSize]
Path=Alarm handling
Level=1
Category=3
Select=TEXT
Default=0
Description=Length of the small comment of an alarm, 0 to 128; 0 hides it.

[AutoAckResetEvents]
Path=Alarm handling/Reset events
Level=1
Category=3
Select=COMBO=0,1,2,3,4
Default=0
Combo_0=nothing
Combo_1=closed at once
Combo_2=closed after AutoAckResetEventsTimeout
Combo_3=marked reset
Combo_4=marked reset and closed later
Description=What happens to an alarm when its reset event arrives.

[AutoAckResetEventsTimeout]
Path=Alarm handling/Reset events
Level=1
Category=3
Select=TEXT
Default=0
Description=Minutes before a reset alarm is closed (at least 1).

[AutoCloseResetEvents]
Path=Alarm handling/Reset events
Level=1
Category=3
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: a reset event that matched its alarm is itself closed.

[UnAssociatedResetEventsTimeout]
Path=Alarm handling/Reset events
Level=2
Category=3
Select=TEXT
Default=0
Description=Seconds a reset event is held when its alarm has not arrived yet.

[SIADecodeErrorType]
Path=Alarm handling/SIA
Level=2
Category=3
Select=TEXT
Default=0
Description={
Type code of the alarm raised for a SIA message that cannot be decoded.
}

[SIAAsciiBlockAsSeparateEvent]
Path=Alarm handling/SIA
Level=2
Category=3
Select=COMBO=0,1
Default=1
Combo_0=off
Combo_1=on
Description=On: the text block of a SIA message becomes an event of its own.

[WaitForMLR2SIAASCIIBlockTimeout]
Path=Alarm handling/SIA
Level=2
Category=3,10
Select=TEXT
Default=0
Description=Seconds a SIA event of a Sur-Gard receiver waits for its text block.

[TestTelegramAlarmCode]
Path=Alarm handling/Test telegrams
Level=1
Category=3,10
Select=TEXT
Default=
Description={
Alarm code raised when a port misses its test telegram; a port file may set its own.
}

[TestTelegramRestoreCode]
Path=Alarm handling/Test telegrams
Level=1
Category=3,10
Select=TEXT
Default=
Description={
Alarm code raised when the test telegrams come again; a port file may set its own.
}

[ManualTransmission]
Path=Alarm handling/Manual paging
Level=1
Category=3,9
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the comment window offers to send the alarm to a paging receiver.

[ManualTransmissionFormat]
Path=Alarm handling/Manual paging
Level=1
Category=3,9
Select=TEXT=Alarm
Default=[AlarmCodeToStore] [ProtocolType] [TrPrio] [TrTypeCode] [TrIDCode]
Description=Alarm template of the text sent by hand.

[AliveTestType]
Path=Alive tests
Level=0
Category=4
Select=TEXT
Default=0
Description=Type code of the alarm raised when alive test 1 of an object expires.

[AliveTestTypeReset]
Path=Alive tests
Level=0
Category=4
Select=TEXT
Default=0
Description=Type code of the event raised when that object reports again.

[AliveTestBehaviour]
Path=Alive tests
Level=1
Category=4
Select=COMBO=0,1
Default=0
Combo_0=a new alarm each time
Combo_1=one alarm until it reports again
Description={
What an object whose alive test 1 has expired does when the test expires again.
}

[AliveTest2Type]
Path=Alive tests
Level=1
Category=4
Select=TEXT
Default=0
Description=Type code of the alarm raised when alive test 2 expires.

[AliveTest2TypeReset]
Path=Alive tests
Level=1
Category=4
Select=TEXT
Default=0
Description=Type code of the event raised when that object reports again.

[AliveTest2Behaviour]
Path=Alive tests
Level=1
Category=4
Select=COMBO=0,1
Default=0
Combo_0=a new alarm each time
Combo_1=one alarm until it reports again
Description=As AliveTestBehaviour, for alive test 2.

[AliveTest2ResetTimerPrio]
Path=Alive tests
Level=2
Category=4
Select=TEXT
Default=9999
Description=Priority of the events that restart alive test 2.

[ResetAliveTestTimers]
Path=Alive tests
Level=2
Category=4
Select=COMBO=0,1
Default=
Combo_0=off
Combo_1=on
Description=On: every load of a translation restarts alive test 1 of its objects.

[ResetAliveTest2Timers]
Path=Alive tests
Level=2
Category=4
Select=COMBO=0,1
Default=
Combo_0=off
Combo_1=on
Description=On: every load of a translation restarts alive test 2 of its objects.

[AliveTestDebug]
Path=Alive tests
Level=2
Category=4,6
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: every change of an alive-test time is written to the system log.

[AlarmPopup]
Path=Windows and sound
Level=0
Category=5
Select=COMBO=0,1
Default=1
Combo_0=off
Combo_1=on
Description=On: a new alarm brings the main window up.

[AutoViewComment]
Path=Windows and sound
Level=0
Category=5
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description={
On: a new alarm opens its comment window. Any value here switches the print buttons of the comment window on.
}

[AutoViewMap]
Path=Windows and sound
Level=0
Category=5
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description={
On: a new alarm opens its map window. Any value here switches the maps menu, the map columns and fields on.
}

[DefaultZoom]
Path=Windows and sound
Level=2
Category=5
Select=TEXT
Default=100
Description={
Zoom of a map window when it opens, in per cent from 10 to 1000; another value opens it at 100.
}

[ViewTypeCodeInfo]
Path=Windows and sound
Level=1
Category=5
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description={
On: comment windows also show the information of the event's type code.
}

[ViewDynamicFormInAlarmComment]
Path=Windows and sound
Level=1
Category=5
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the comment window shows the object information as its form.

[AlarmSound]
Path=Windows and sound/Sound
Level=0
Category=5
Select=COMBO=0,1,2
Default=0
Combo_0=none
Combo_1=played once
Combo_2=repeated until acknowledged
Description=Sound of a new alarm.

[AlarmSoundFile]
Path=Windows and sound/Sound
Level=0
Category=5
Select=BROWSE=Sound files (*.wav)|*.wav|All files|*
Default=
Description={
The alarm sound; a name without a folder lies in the folder Sound of the data folder.
}

[SoundPrio]
Path=Windows and sound/Sound
Level=1
Category=5
Select=TEXT
Default=-1
Description={
Priorities that sound, as from-to (for example 1-3); -1: every priority.
}

[AlarmPictureTime]
Path=Windows and sound/Pictures
Level=1
Category=5
Select=TEXT
Default=-1
Description={
Milliseconds between alarm pictures, up to 60000; -1: no alarm pictures.
}

[SpeechPictureTime]
Path=Windows and sound/Pictures
Level=2
Category=5
Select=TEXT
Default=-1
Description=Milliseconds between speech pictures, up to 60000; -1: none.

[AlarmPictures]
Path=Windows and sound/Pictures
Level=1
Category=5
Select=TEXT
Default=
Description={
Pictures of the alarm picture window, shown one after the other, separated by commas; a name without a folder lies in the data folder.
}

[SpeechPictures]
Path=Windows and sound/Pictures
Level=2
Category=5
Select=TEXT
Default=
Description={
Pictures shown for an alarm followed by speech, separated by commas, as for AlarmPictures.
}

[AlarmPictureUseSoundPrio]
Path=Windows and sound/Pictures
Level=2
Category=5
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: alarm pictures only for the priorities of SoundPrio.

[LogFileSavePeriod]
Path=Logs and files
Level=0
Category=6
Select=TEXT
Default=30
Description={
Days the system-log and alarm day files are kept; negative: kept for ever.
}

[FullDiskReserveKB]
Path=Logs and files
Level=2
Category=6
Select=TEXT
Default=4096
Description={
Kilobytes set aside in the data folder (Data/FullDisk.reserve) at the start for a full disk: alarms that cannot be written are kept there until there is room again, also through a stop. 0 sets nothing aside.
}

[AlarmFileFormat]
Path=Logs and files
Level=1
Category=6
Select=TEXT=Alarm
Default=[Date];[Time];[ProtocolType];[TrPrio];[TrIDCode];[TrTypeCode];[AlarmCodeToStore];[Originator]
Description=Alarm template of a line of the alarm day file.

[ArchiveLogFileTimeFormat]
Path=Logs and files
Level=2
Category=6
Select=TEXT
Default=
Description=Time format of archive lines. Empty: the station's own.

[CreateLogFile]
Path=Logs and files/Alarm log
Level=0
Category=6
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: every new alarm is written to the alarm log file.

[AlarmLogFileName]
Path=Logs and files/Alarm log
Level=0
Category=6
Select=BROWSE=Log files (*.LOG)|*.LOG|All files|*
Default=
Description=Path of the alarm log file. Empty: Alarm.LOG in the data folder.

[AlarmLogFileFileFormat]
Path=Logs and files/Alarm log
Level=1
Category=6
Select=TEXT=Alarm
Default=[Date]|[Time]|[AlarmCodeToStore]|[ProtocolType]|[TrPrio]|[TrTypeCode]|[TrIDCode]
Description=Alarm template of a line of the alarm log.

[AlarmLogFileDateFormat]
Path=Logs and files/Alarm log
Level=1
Category=6
Select=COMBOEDIT="Short Date","Long Date",YYYY-MM-DD,YY-MM-DD,DD.MM.YYYY
Default=Short Date
Combo_Short Date=the computer's short date
Description=Date format of the alarm log.

[AlarmLogFileTimeFormat]
Path=Logs and files/Alarm log
Level=1
Category=6
Select=COMBOEDIT="Long Time",HH:NN:SS,HH:NN
Default=Long Time
Combo_Long Time=the computer's time format
Description=Time format of the alarm log.

[AlarmLogFileCyclicWritePeriod]
Path=Logs and files/Alarm log
Level=2
Category=6
Select=TEXT
Default=0
Description={
Minutes (seconds with CyclicWriteTimePeriodInSeconds) between the cyclic lines of the alarm log; 0: none.
}

[AlarmLogFileCyclicWriteString]
Path=Logs and files/Alarm log
Level=2
Category=6
Select=TEXT
Default=
Description=The cyclic line of the alarm log.

[CyclicWriteTimePeriodInSeconds]
Path=Logs and files/Alarm log
Level=2
Category=6,9
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the cyclic periods count in seconds instead of minutes.

[CreateTypeLogFiles]
Path=Logs and files/Object and type logs
Level=1
Category=6
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: every new alarm is written to a log file of its type code.

[CreateObjectLogFiles]
Path=Logs and files/Object and type logs
Level=1
Category=6
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: every new alarm is written to the log file of its object.

[ObjectLogFileFormat]
Path=Logs and files/Object and type logs
Level=1
Category=6
Select=TEXT=Alarm
Default=[Date]|[Time]|[AlarmCodeToStore]|[ProtocolType]|[TrPrio]|[TrTypeCode]|[TrIDCode]
Description=Alarm template of a line of an object log.

[ObjectLogFileDateFormat]
Path=Logs and files/Object and type logs
Level=1
Category=6
Select=COMBOEDIT="Short Date","Long Date",YYYY-MM-DD,YY-MM-DD,DD.MM.YYYY
Default=Short Date
Combo_Short Date=the computer's short date
Description=Date format of the object logs.

[ObjectLogFileTimeFormat]
Path=Logs and files/Object and type logs
Level=1
Category=6
Select=COMBOEDIT="Long Time",HH:NN:SS,HH:NN
Default=Long Time
Combo_Long Time=the computer's time format
Description=Time format of the object logs.

[ContinousDebugToFile]
Path=Logs and files/Port traffic
Level=2
Category=6,10
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the port traffic is also written to the day's debug file.

[ContinousDebugFormatAsHex]
Path=Logs and files/Port traffic
Level=2
Category=6,10
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the debug file holds the traffic as hexadecimal byte values.

[MSMQFormatName]
Path=Logs and files/Message queue
Level=2
Category=6,9
Select=TEXT
Default=
Description={
Queue that receives every new alarm as a message; its last part names a folder under MessageQueues in the data folder. Empty: none.
}

[MSMQLabel]
Path=Logs and files/Message queue
Level=2
Category=6,9
Select=TEXT=Alarm
Default=
Description=Alarm template of a message's label.

[MSMQBody]
Path=Logs and files/Message queue
Level=2
Category=6,9
Select=TEXT=Alarm
Default=
Description=Alarm template of a message's body.

[PrinterPort]
Path=Printing
Level=1
Category=7
Select=TEXT
Default=-1
Description={
Serial port number of the line printer that prints every alarm; -1: none.
}

[ContinousPrinterFormat]
Path=Printing
Level=1
Category=7
Select=TEXT=Alarm
Default=
Description=Alarm template of a line of the line printer.

[PrinterISO2DOS]
Path=Printing
Level=2
Category=7
Select=COMBO=0,1
Default=0
Combo_0=as received
Combo_1=DOS characters
Description=Character set of the line printer.

[DumpPrinterFormat]
Path=Printing
Level=1
Category=7
Select=TEXT=Alarm
Default=
Description=Alarm template of a printed alarm list.

[PrinterDateFormat]
Path=Printing
Level=1
Category=7
Select=COMBOEDIT="Short Date","Long Date",YYYY-MM-DD,YY-MM-DD,DD.MM.YYYY
Default=Short Date
Combo_Short Date=the computer's short date
Description=Date format of printed lists.

[PrinterTimeFormat]
Path=Printing
Level=1
Category=7
Select=COMBOEDIT="Long Time",HH:NN:SS,HH:NN
Default=Long Time
Combo_Long Time=the computer's time format
Description=Time format of printed lists.

[PrintLastDayUnackedAutomatically]
Path=Printing
Level=1
Category=7
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description={
On: after midnight the unacknowledged alarms of the day before are printed.
}

[PrintLastDayAckedAutomatically]
Path=Printing
Level=1
Category=7
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description={
On: after midnight the acknowledged alarms of the day before are printed.
}

[LeftMargin]
Path=Printing
Level=2
Category=7
Select=TEXT
Default=15
Description=Blanks before every printed line.

[TopMargin]
Path=Printing
Level=2
Category=7
Select=TEXT
Default=0
Description=Empty lines at the top of a print.

[Printer.DeviceName]
Path=Printing
Level=2
Category=7
Select=TEXT
Default=
Description={
Printer of printed alarm lists (its name or the end of it). Empty: the current printer.
}

[Printer.Orientation]
Path=Printing
Level=2
Category=7
Select=COMBO=1,2
Default=
Combo_1=portrait
Combo_2=landscape
Description=Page orientation of printed alarm lists. Empty: the printer's own.

[Printer.FontName]
Path=Printing/Font
Level=2
Category=7
Select=TEXT
Default=
Description=Printer font of printed information. Empty: the printer's own.

[Printer.FontBold]
Path=Printing/Font
Level=2
Category=7
Select=COMBO=0,1
Default=
Combo_0=off
Combo_1=on
Description=Bold printer font.

[Printer.FontItalic]
Path=Printing/Font
Level=2
Category=7
Select=COMBO=0,1
Default=
Combo_0=off
Combo_1=on
Description=Italic printer font.

[Printer.FontSize]
Path=Printing/Font
Level=2
Category=7
Select=TEXT
Default=
Description=Printer font size in points.

[RelayPort]
Path=Relay
Level=1
Category=5
Select=TEXT
Default=-1
Description=Serial port number of the relay output; -1: no relay.

[RelayPrio]
Path=Relay
Level=1
Category=5
Select=TEXT
Default=-1
Description=Priorities that switch the relay, as from-to; -1: every priority.

[RelayBehaviour]
Path=Relay
Level=2
Category=5
Select=COMBO=0,1
Default=1
Combo_0=opened for each switching
Combo_1=kept open
Description=How the relay port is used.

[RelayDelay]
Path=Relay
Level=1
Category=5
Select=TEXT
Default=10
Description=Seconds the relay stays switched.

[NimbusCyclicWritePeriod]
Path=Paging
Level=2
Category=9
Select=TEXT
Default=0
Description={
Minutes (seconds with CyclicWriteTimePeriodInSeconds) between the cyclic lines to the paging receiver; 0: none.
}

[NimbusCyclicWriteString]
Path=Paging
Level=2
Category=9
Select=TEXT
Default=
Description=The cyclic line to the paging receiver.

[NimbusCyclicLineFeedPeriod]
Path=Paging
Level=2
Category=9
Select=TEXT
Default=0
Description={
Port-timer ticks between bare line feeds to the paging receiver; 0: none.
}
