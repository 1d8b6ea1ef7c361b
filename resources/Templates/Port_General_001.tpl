[TEMPLATE]
Description=Port settings, section General

[PortType]
Path=Port
Level=0
Category=10
Select=COMBO=NONE,RS232,TCPC,TCPS,FILE,UDP,HTTP,POP3,SMTP
Default=NONE
Combo_NONE=not used
Combo_RS232=serial line
Combo_TCPC=TCP, the station connects
Combo_TCPS=TCP, the station listens
Combo_FILE=drop file
Combo_UDP=UDP datagrams
Combo_HTTP=event queue polled over HTTP
Combo_POP3=mail box
Combo_SMTP=mail
Description=How the port receives. NONE: the port is not used.

[MessageFormat]
Path=Port
Level=0
Category=10
Select=COMBO=0,1,2,3,4,5,6,7,8,9,10,11,12,13
Default=0
Combo_0=Robofon (RBM600)
Combo_1=Googol (GoogolT1)
Combo_2=Text
Combo_3=GSM
Combo_4=DED-02
Combo_5=Robofon (RBM600) Export
Combo_6=SOS Access XML (Mini)
Combo_7=Aptus XML (Mini)
Combo_8=Nimbus SMS Confirmation File
Combo_9=SOS Access XML (V4)
Combo_10=Virtual Receiver (ROC)
Combo_11=Mail (POP3/SMTP)
Combo_12=Orvane File
Combo_13=Sur-Gard (MLR2-DG)
Description=Message format of the port.

[PortDescription]
Path=Port
Level=0
Category=10
Select=TEXT
Default=
Description=Name of the port in logs and lists. Empty: the file's name.

[PortNumber]
Path=Port
Level=0
Category=10
Select=TEXT
Default=0
Description={
Serial port number (RS232), remote port (TCPC, UDP), port to listen on (TCPS) or mail server port (POP3).
}

[PortSetting]
Path=Port
Level=0
Category=10
Select=TEXT
Default=0
Description={
Serial line settings such as 9600,N,8,1 (RS232), remote host (TCPC, UDP), drop-file path (FILE), base address (HTTP) or mail server (POP3).
}

[BindSocketToAddress]
Path=Port
Level=1
Category=10
Select=TEXT
Default=
Description=Local address the port's socket uses. Empty: any.

[Handshaking]
Path=Port
Level=1
Category=10
Select=COMBO=0,1,2,3
Default=0
Combo_0=none
Combo_1=XON/XOFF
Combo_2=RTS/CTS
Combo_3=both
Description=Handshaking of a serial line.

[ReopenInterval]
Path=Port
Level=1
Category=10
Select=TEXT
Default=0
Description=Seconds before a port that failed or closed is opened again.

[PortDisable]
Path=Port
Level=1
Category=10
Select=TEXT
Default=0
Description=0, or a time YYYY-MM-DD HH:NN:SS until which the port stays closed.

[ClosePortIfNimbusIsLost]
Path=Port
Level=2
Category=10,9
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the port is closed while the paging receiver is not connected.

[ClosePortWhenNoNetworkClientsAreConnected]
Path=Port
Level=2
Category=10,8
Select=TEXT
Default=-1
Description={
Seconds without a connected client station after which a server closes the port; negative: never.
}

[TestTelegramInterval]
Path=Port/Test telegrams
Level=1
Category=10,3
Select=TEXT
Default=-1
Description={
Seconds within which the receiver must send a test telegram; 0 or less: not supervised.
}

[TestTelegramAlarmCode]
Path=Port/Test telegrams
Level=1
Category=10,3
Select=TEXT
Default=
Description=Alarm code when a test telegram is missing. Empty: the main setting.

[TestTelegramRestoreCode]
Path=Port/Test telegrams
Level=1
Category=10,3
Select=TEXT
Default=
Description=Alarm code when test telegrams come again. Empty: the main setting.

[DefaultPrio]
Path=Port/Priorities
Level=1
Category=10,3
Select=TEXT
Default=-1
Description=Priority of events the translation gives none; -1: none.

[DefaultSIAPrioN]
Path=Port/Priorities
Level=2
Category=10,3
Select=TEXT
Default=0
Description=Priority of SIA new events.

[DefaultSIAPrioO]
Path=Port/Priorities
Level=2
Category=10,3
Select=TEXT
Default=0
Description=Priority of SIA old events.

[DefaultNimbusAckSMSPrio]
Path=Port/Priorities
Level=2
Category=10,9
Select=TEXT
Default=1
Description=Priority of paging confirmations.

[AutoPurgeBufferTime]
Path=Port/Decoding
Level=2
Category=10
Select=TEXT
Default=5
Description={
Seconds of silence after which an incomplete received rest is dropped; 0: kept.
}

[TimeStampFromRBM]
Path=Port/Decoding
Level=2
Category=10
Select=COMBO=0,1
Default=
Combo_0=off
Combo_1=on
Description=On: the receiver's time stamp is taken for the alarm.

[WrapWithSTXETX]
Path=Port/Decoding
Level=2
Category=10
Select=COMBO=0,1
Default=1
Combo_0=off
Combo_1=on
Description=On: text messages are framed by STX and ETX.

[RequireNumericIdCode]
Path=Port/Decoding
Level=2
Category=10
Select=COMBO=0,1
Default=1
Combo_0=off
Combo_1=on
Description=On: only numeric ID codes are accepted.

[ParseNumericIDCodeFieldUsingSpace]
Path=Port/Decoding
Level=2
Category=10
Select=COMBO=0,1
Default=1
Combo_0=off
Combo_1=on
Description=On: the ID code of a text message ends at its first blank.

[AdjustTabAndSpace]
Path=Port/Decoding
Level=2
Category=10
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: tabs and runs of blanks in texts are made single blanks.

[MultiComBehaviour]
Path=Port/Decoding
Level=2
Category=10
Select=TEXT
Default=0
Description=Decoding option of MultiCom receivers.

[MLR2QualifierAsNumber]
Path=Port/Decoding
Level=2
Category=10
Select=COMBO=0,1
Default=1
Combo_0=off
Combo_1=on
Description={
On: the Contact ID qualifier of a Sur-Gard receiver is kept as a number.
}

[GoogolTextLimit]
Path=Port/Decoding
Level=2
Category=10
Select=TEXT
Default=120
Description=Longest text of a Googol message.

[GoogolTextIsAlarmCode]
Path=Port/Decoding
Level=2
Category=10
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the text of a Googol message is its alarm code.

[DOS7bitASCIItoISOLatin1]
Path=Port/Decoding
Level=2
Category=10
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: 7-bit national characters are converted.

[DOS8bitASCIItoISOLatin1]
Path=Port/Decoding
Level=2
Category=10
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: DOS characters are converted.

[TextCrLfReplaceCharacter]
Path=Port/Decoding
Level=2
Category=10
Select=TEXT
Default=32
Description=Character code that replaces line breaks inside texts (32 = blank).

[SetTimeInterval]
Path=Port/Decoding
Level=2
Category=10
Select=TEXT
Default=-1
Description=Minutes between clock settings of a Googol receiver; 0 or less: never.

[ParseCLIDasProtocol]
Path=Port/Caller id
Level=2
Category=10
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: caller ids are decoded as a protocol.

[CLIdTranslatedSIAAliveTestType]
Path=Port/Caller id
Level=2
Category=10,4
Select=TEXT
Default=99
Description=Alive-test type of SIA caller ids.

[CLIdTranslatedContactIDAliveTestType]
Path=Port/Caller id
Level=2
Category=10,4
Select=TEXT
Default=99
Description=Alive-test type of Contact ID caller ids.

[CLIdTranslatedDefaultAliveTestType]
Path=Port/Caller id
Level=2
Category=10,4
Select=TEXT
Default=99
Description=Alive-test type of other caller ids.

[CLIdTranslatedSIAAliveTestTypeReset]
Path=Port/Caller id
Level=2
Category=10,4
Select=TEXT
Default=99
Description=Reset type of SIA caller-id alive tests.

[CLIdTranslatedContactIDAliveTestTypeReset]
Path=Port/Caller id
Level=2
Category=10,4
Select=TEXT
Default=99
Description=Reset type of Contact ID caller-id alive tests.

[CLIdTranslatedDefaultAliveTestTypeReset]
Path=Port/Caller id
Level=2
Category=10,4
Select=TEXT
Default=99
Description=Reset type of other caller-id alive tests.

[CLIdUnknownIDCodeAliveTestType]
Path=Port/Caller id
Level=2
Category=10,4
Select=TEXT
Default=00
Description=Type code of a caller id no object knows.

[CLIdUnknownIDCodeAliveTestPrio]
Path=Port/Caller id
Level=2
Category=10,4
Select=TEXT
Default=-1
Description=Priority of a caller id no object knows.

[PIN]
Path=Port/GSM modem
Level=1
Category=10
Select=TEXT
Default=
Description=PIN of the SIM card.

[SMSCNumber]
Path=Port/GSM modem
Level=1
Category=10
Select=TEXT
Default=
Description=Number of the SMS centre.

[InitString]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=
Description=Extra AT command sent when the modem is set up.

[InitInterval]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=600
Description=Seconds between set-ups of the modem.

[PollInterval]
Path=Port/GSM modem
Level=1
Category=10
Select=TEXT
Default=10
Description=Seconds between polls for new SMS.

[CommandTimeout]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=10
Description=Seconds the modem has to answer a command.

[MinSIMIndex]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=1
Description=First SIM memory place read.

[MaxSIMIndex]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=10
Description=Last SIM memory place read.

[EmptyLocationsToPoll]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=10
Description=Empty memory places read before polling stops.

[PauseBetweenEachPoll]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=500
Description=Milliseconds between two memory places.

[FO]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=17
Description=First octet of sent SMS.

[VP]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=169
Description=Validity period of sent SMS.

[PID]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=0
Description=Protocol identifier of sent SMS.

[DCS]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=240
Description=Data coding scheme of sent SMS.

[CharSet]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=8859-1
Description=Character set of the modem.

[IA5toISOLatin1]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=0
Description=1: SMS texts in the GSM alphabet are converted.

[UseSenderAsIDCode]
Path=Port/GSM modem
Level=1
Category=10
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the sender's number of an SMS is its ID code.

[DefaultCountryCode]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=046
Description=Country code added to national caller numbers.

[SMSCrLfReplaceCharacter]
Path=Port/GSM modem
Level=2
Category=10
Select=TEXT
Default=9
Description=Character code that replaces line breaks inside SMS (9 = tab).

[HTTPGetInterval&]
Path=Port/HTTP
Level=1
Category=10
Select=TEXT
Default=5
Description=Seconds between polls of the event queue.

[HTTPTimeout]
Path=Port/HTTP
Level=1
Category=10
Select=TEXT
Default=10
Description=Seconds a poll may take.

[HTTPPolls]
Path=Port/HTTP
Level=2
Category=10
Select=TEXT
Default=5
Description=Polls per account and cycle.

[POP3User]
Path=Port/Mail
Level=1
Category=10
Select=TEXT
Default=
Description=User of the mail box.

[POP3Password]
Path=Port/Mail
Level=1
Category=10
Select=TEXT
Default=
Description=Password of the mail box.

[POP3Interval]
Path=Port/Mail
Level=1
Category=10
Select=TEXT
Default=30000
Description=Milliseconds between polls of the mail box.

[POP3MaxMessages]
Path=Port/Mail
Level=2
Category=10
Select=TEXT
Default=10
Description=Most mails fetched per poll.

[POP3ConnectionTimeout]
Path=Port/Mail
Level=2
Category=10
Select=TEXT
Default=15000
Description=Milliseconds a mail connection may take.

[SubjectFilter]
Path=Port/Mail
Level=1
Category=10
Select=TEXT
Default=*
Description=Only mails whose subject matches this pattern become alarms.

[MailParsingRule]
Path=Port/Mail
Level=2
Category=10
Select=TEXT
Default=0
Description=How a mail becomes an alarm.

[RBM600ExportTestTelegramInterval]
Path=Port/Export
Level=2
Category=10
Select=TEXT
Default=-1
Description=Seconds between export test telegrams; 0 or less: none.

[RBM600ExportRetries]
Path=Port/Export
Level=2
Category=10
Select=TEXT
Default=5
Description=Tries of an export telegram.

[RBM600ExportTimeout]
Path=Port/Export
Level=2
Category=10
Select=TEXT
Default=1000
Description=Milliseconds an export telegram waits for its answer.

[XMLPassword]
Path=Port/XML
Level=1
Category=10
Select=TEXT
Default=
Description=Credential an XML sender must give. Empty: every sender is accepted.
