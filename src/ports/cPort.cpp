// The port object: its settings and its tick of the port timer (opening,
// closing, supervision and the cyclic service). Its translation lists are
// kept by its IntakePort part (alarms/intake/IntakePort.cpp).
#include "ports/cPort.h"

#include "alarms/intake/ArrivalNote.h"
#include "alarms/intake/AppendAlarm.h"
#include "alarms/translation/cTranslate.h"
#include "foundation/Charsets.h"
#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "foundation/Md5.h"
#include "foundation/Settings.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"
#include "ports/GsmDialogue.h"
#include "ports/PortDialogues.h"
#include "ports/PortControls.h"
#include "ports/PortMemory.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// Dates here are counted in days, so a difference times this is seconds and a number of seconds
// divided by it can be added to a date: 5.0 / SecondsPerDay is five seconds.
constexpr double SecondsPerDay = 86400.0;

// Numbers of the settings file: the leading number, rounded half to even and
// held at the limits of the field's type.
int16_t numberInteger(std::string_view text) { return CInt(Val(text)); }
int32_t numberLong(std::string_view text) { return CLng(Val(text)); }
// Text without a leading number counts as 0 and so as off: "1" and "-1" switch a setting on, while
// "", "0" and "yes" leave it off.
bool flag(std::string_view text) { return Val(text) != 0; }

// Indexed by the message format's number, so the order is fixed: a name moved or left out would
// label every format after it wrongly. InitializePort lets only 0 to 13 through before it indexes
// here.
const char* const FormatNames[] = {"Robofon (RBM600)",
                                   "Googol (GoogolT1)",
                                   "Text",
                                   "GSM",
                                   "DED-02",
                                   "Robofon (RBM600) Export",
                                   "SOS Access XML (Mini)",
                                   "Aptus XML (Mini)",
                                   "Nimbus SMS Confirmation File",
                                   "SOS Access XML (V4)",
                                   "Virtual Receiver (ROC)",
                                   "Mail (POP3/SMTP)",
                                   "Orvane File",
                                   "Sur-Gard (MLR2-DG)"};

// The place in the list is the PortType value the rest of the port compares with, so the order
// must follow those values. The match is exact; the caller trims and upper-cases first, so that "
// tcps " gives 2. Unknown text gives -1.
int16_t portTypeOf(const std::string& text)
{
    static const char* const names[] = {"RS232", "TCPC", "TCPS", "FILE", "UDP", "HTTP", "POP3", "SMTP"};
    for (int16_t i = 0; i < 8; ++i)
        if (text == names[i])
            return i;
    return -1;
}

std::string num(long long value) { return Str(value); }

// The moment a "PortDisable" text names, read from its fixed positions.
bool disableMoment(const std::string& text, QDateTime& moment)
{
    // The default "0", an empty text and one that begins with no number name no moment, and the
    // port is then not disabled.
    if (Val(text) == 0)
        return false;
    // A position past the end of the text reads as 0. A date alone, "2031-05-09", therefore means
    // midnight at its start, while a text that stops before the day gives day 0, which the check
    // on the date turns down.
    auto part = [&](size_t from, size_t len) -> int {
        if (from >= text.size())
            return 0;
        return static_cast<int>(Val(std::string_view(text).substr(from, len)));
    };
    // The separators are not looked at, only the places count: year at 0, month at 5, day at 8,
    // hour at 11, minute at 14, second at 17.
    QDate date(part(0, 4), part(5, 2), part(8, 2));
    QTime time(part(11, 2), part(14, 2), part(17, 2));
    if (!date.isValid() || !time.isValid())
        return false;
    moment = QDateTime(date, time);
    return moment.isValid();
}

} // namespace

cPort::cPort() : m_MD5(std::make_shared<cMD5>()) {}

cPort::~cPort() = default;

// ---------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------

bool cPort::InitializePort(const std::string& PortName)
{
    // False means that the port cannot be used: an unknown type, a format out of range, a file
    // port without a file name, or no control left. The fields read up to that point are already
    // set by then, so a refused port is half filled and is not to be opened.
    Station& st = station();
    auto read = [&](std::string_view key, std::string_view def) {
        return ReadPortIniString(PortName, "General", key, def);
    };

    // Set before anything else, since the port's memory is read back by this name further down.
    m_PortName = PortName;
    m_PortDescription = TrimSpaces(read("PortDescription", PortName));
    // The default covers a missing entry; this covers one that is there but blank, so that log
    // lines have a name to show.
    if (m_PortDescription.empty())
        m_PortDescription = PortName;

    int16_t type = portTypeOf(toUpperCp1252(TrimSpaces(read("PortType", ""))));
    if (type < 0)
        return false;
    m_PortType = type;

    // The number is rounded half to even before the range is checked: "2.5" becomes format 2 and
    // "3.5" format 4. The check must stay ahead of the lookup in FormatNames, which has no bound
    // of its own.
    int16_t format = numberInteger(read("MessageFormat", "0"));
    if (format < 0 || format > 13)
        return false;
    m_MessageFormat = format;
    m_MessageFormatAsText = FormatNames[format];
    // The four formats left out are GSM, the Nimbus confirmation file, mail and the Orvane file,
    // by their places in FormatNames.
    m_IsFramedFormat = !(format == 3 || format == 8 || format == 11 || format == 12);

    // Kept as a 32-bit number so that one too large, such as 70000, reaches the checks in OpenPort
    // as it was written and is reported there, instead of being cut to another port's number.
    m_PortNumber = numberLong(read("PortNumber", "0"));
    // What this text means depends on the port's type: the line settings of a serial port, the
    // remote host of a TCP client or UDP port, the path of a file port, the server of a POP3 port.
    m_PortSetting = read("PortSetting", "0");
    m_BindSocketToAddress = TrimSpaces(read("BindSocketToAddress", ""));
    m_Handshaking = numberInteger(read("Handshaking", "0"));
    m_SetTimeInterval = numberLong(read("SetTimeInterval", "-1"));
    m_ClosePortIfNimbusIsLost = flag(read("ClosePortIfNimbusIsLost", "0"));
    m_ClosePortWhenNoNetworkClientsAreConnected = numberLong(read("ClosePortWhenNoNetworkClientsAreConnected", "-1"));
    m_HTTPGetInterval = numberLong(read("HTTPGetInterval&", "5"));
    m_HTTPTimeout = numberLong(read("HTTPTimeout", "10"));
    m_HTTPPolls = numberLong(read("HTTPPolls", "5"));

    // The last part of the path must hold a dot: "in/sms.txt" passes, while "in/sms" is taken for
    // a folder and refuses the port.
    if (m_PortType == PortType::FILE) {
        std::string last = toUpperCp1252(GetLastPathPart(m_PortSetting));
        if (last.find('.') == std::string::npos)
            return false;
    }

    // The setting is in minutes and the field in seconds from here on, as the clock step of
    // CyclicPortService compares it: 10 becomes 600. Zero and the default -1 stay as they are and
    // keep the clock step off.
    if (m_SetTimeInterval > 0)
        m_SetTimeInterval = CLng(static_cast<double>(m_SetTimeInterval) * 60.0);

    m_RBM600ExportTestTelegramInterval = numberLong(read("RBM600ExportTestTelegramInterval", "-1"));
    // Both times start five seconds ahead, so the first clock setting and the first export test
    // byte come five seconds later than their interval alone would give: with an interval of 60,
    // after 65 seconds.
    m_LastClockSetTime = Now() + 5.0 / SecondsPerDay;
    m_LastExportSendTime = m_LastClockSetTime;

    m_RBM600ExportRetries = numberLong(read("RBM600ExportRetries", "5"));
    // The setting is in milliseconds and is kept as a whole number of seconds, rounded half to
    // even: 1000 gives 1, 1500 gives 2, and 400 gives 0, with which a telegram is due again on the
    // very next tick.
    m_RBM600ExportTimeout = CLng(Val(read("RBM600ExportTimeout", "1000")) / 1000.0);
    m_ReopenInterval = numberLong(read("ReopenInterval", "0"));
    m_TimeStampFromRBM = flag(read("TimeStampFromRBM", ""));
    m_TestTelegramInterval = numberLong(read("TestTelegramInterval", "-1"));
    m_TestTelegramAlarmCode = read("TestTelegramAlarmCode", st.TestTelegramAlarmCode);
    m_TestTelegramRestoreCode = read("TestTelegramRestoreCode", st.TestTelegramRestoreCode);
    // A GSM port is given at least 20 seconds before its silence counts. Zero and negative values
    // are left alone, because they switch the supervision off.
    if (m_TestTelegramInterval >= 1 && m_TestTelegramInterval <= 19 && m_MessageFormat == MessageFormat::GSM)
        m_TestTelegramInterval = 20;

    // Supervision counts from this moment, so a port that receives nothing at all after the start
    // is reported once one full interval has passed.
    m_LastDataTime = Now();

    m_SMSCNumber = TrimSpaces(read("SMSCNumber", ""));
    m_PIN = TrimSpaces(read("PIN", ""));
    m_InitString = TrimSpaces(read("InitString", ""));
    m_FO = TrimSpaces(read("FO", "17"));
    m_VP = TrimSpaces(read("VP", "169"));
    m_PID = TrimSpaces(read("PID", "0"));
    m_DCS = TrimSpaces(read("DCS", "240"));
    m_CharSet = TrimSpaces(read("CharSet", "8859-1"));
    m_IA5toISOLatin1 = numberInteger(read("IA5toISOLatin1", "0"));
    m_DOS7bitASCIItoISOLatin1 = flag(read("DOS7bitASCIItoISOLatin1", "0"));
    m_DOS8bitASCIItoISOLatin1 = flag(read("DOS8bitASCIItoISOLatin1", "0"));
    m_UseSenderAsIDCode = flag(read("UseSenderAsIDCode", "0"));
    m_PollInterval = numberLong(read("PollInterval", "10"));
    m_ParseNumericIDCodeFieldUsingSpace = flag(read("ParseNumericIDCodeFieldUsingSpace", "1"));
    m_MultiComBehaviour = numberInteger(read("MultiComBehaviour", "0"));
    m_MailParsingRule = numberInteger(read("MailParsingRule", "0"));
    // In milliseconds, as the timer interval that CyclicPortService adds up against it: 30000 is
    // half a minute between polls.
    m_POP3Interval = numberLong(read("POP3Interval", "30000"));
    m_POP3User = TrimSpaces(read("POP3User", ""));
    m_POP3Password = TrimSpaces(read("POP3Password", ""));
    m_POP3MaxMessages = numberInteger(read("POP3MaxMessages", "10"));
    m_POP3ConnectionTimeout = numberLong(read("POP3ConnectionTimeout", "15000"));
    // One slot more than the number of messages, and at least one when the setting is zero or
    // negative: the default 10 gives 11. The cast to an unsigned size comes after the lower bound,
    // so a negative setting cannot turn into a huge one.
    m_POP3MessageSlots.assign(static_cast<size_t>(std::max<int>(0, m_POP3MaxMessages)) + 1, std::string());
    m_SubjectFilter = TrimSpaces(read("SubjectFilter", "*"));
    // Given in seconds, fractions allowed, and kept in milliseconds for the monotonic clock in
    // PurgeSilentBuffer: "0.5" becomes 500. Zero or less switches the purge off.
    m_AutoPurgeBufferTime = CLng(Val(read("AutoPurgeBufferTime", "5")) * 1000.0);
    m_MinSIMIndex = numberInteger(read("MinSIMIndex", "1"));
    m_MaxSIMIndex = numberInteger(read("MaxSIMIndex", "10"));
    m_EmptyLocationsToPoll = numberInteger(read("EmptyLocationsToPoll", "10"));
    m_PauseBetweenEachPoll = numberLong(read("PauseBetweenEachPoll", "500"));
    m_MLR2QualifierAsNumber = flag(read("MLR2QualifierAsNumber", "1"));
    m_InitInterval = numberLong(read("InitInterval", "600"));
    m_GoogolTextLimit = numberInteger(read("GoogolTextLimit", "120"));
    m_GoogolTextIsAlarmCode = flag(read("GoogolTextIsAlarmCode", "0"));
    m_DefaultPrio = numberInteger(read("DefaultPrio", "-1"));
    m_DefaultSIAPrioN = numberInteger(read("DefaultSIAPrioN", "0"));
    m_DefaultSIAPrioO = numberInteger(read("DefaultSIAPrioO", "0"));
    m_CommandTimeout = numberInteger(read("CommandTimeout", "10"));
    m_DefaultNimbusAckSMSPrio = numberInteger(read("DefaultNimbusAckSMSPrio", "1"));
    m_CLIdTranslatedSIAAliveTestType = TrimSpaces(read("CLIdTranslatedSIAAliveTestType", "99"));
    m_CLIdTranslatedContactIDAliveTestType = TrimSpaces(read("CLIdTranslatedContactIDAliveTestType", "99"));
    m_CLIdTranslatedDefaultAliveTestType = TrimSpaces(read("CLIdTranslatedDefaultAliveTestType", "99"));
    m_CLIdTranslatedSIAAliveTestTypeReset = TrimSpaces(read("CLIdTranslatedSIAAliveTestTypeReset", "99"));
    m_CLIdTranslatedContactIDAliveTestTypeReset = TrimSpaces(read("CLIdTranslatedContactIDAliveTestTypeReset", "99"));
    m_CLIdTranslatedDefaultAliveTestTypeReset = TrimSpaces(read("CLIdTranslatedDefaultAliveTestTypeReset", "99"));
    m_CLIdUnknownIDCodeAliveTestType = TrimSpaces(read("CLIdUnknownIDCodeAliveTestType", "00"));
    m_CLIdUnknownIDCodeAliveTestPrio = TrimSpaces(read("CLIdUnknownIDCodeAliveTestPrio", "-1"));
    m_ParseCLIDasProtocol = flag(read("ParseCLIDasProtocol", "0"));
    m_AdjustTabAndSpace = flag(read("AdjustTabAndSpace", "0"));
    m_WrapWithSTXETX = flag(read("WrapWithSTXETX", "1"));
    m_RequireNumericIdCode = flag(read("RequireNumericIdCode", "1"));

    // Leading zeros are dropped before "00" is put in front, so "46", "046" and "0046" all end as
    // "0046". A setting of zeros alone, or an empty one, leaves just "00".
    std::string country = read("DefaultCountryCode", "046");
    size_t zeros = country.find_first_not_of('0');
    country = zeros == std::string::npos ? std::string() : country.substr(zeros);
    m_DefaultCountryCode = "00" + country;

    // A file that holds a credential is the station's user's alone from the
    // port's first reading on, whether or not its dialogue ever uses it.
    if (!m_PIN.empty() || !m_POP3Password.empty() || !read("XMLPassword", "").empty())
        KeepPortSettingsPrivate(*this);

    // Both replacement characters must fit in one byte. A number outside 0 to 255 goes back to the
    // setting's default instead of being cut: 300 gives 9 here, and 32 for the text one.
    m_SMSCrLfReplaceCharacter = numberInteger(read("SMSCrLfReplaceCharacter", "9"));
    m_TextCrLfReplaceCharacter = numberInteger(read("TextCrLfReplaceCharacter", "32"));
    if (m_SMSCrLfReplaceCharacter < 0 || m_SMSCrLfReplaceCharacter > 255)
        m_SMSCrLfReplaceCharacter = 9;
    if (m_TextCrLfReplaceCharacter < 0 || m_TextCrLfReplaceCharacter > 255)
        m_TextCrLfReplaceCharacter = 32;

    // What the port's last run handed on without seeing it removed at the
    // source.
    if (m_PortType == PortType::POP3) {
        const std::vector<std::string> mails = ReadPortMemory(m_PortName, UnconfirmedMailsKind);
        m_POP3UnconfirmedMails.assign(mails.begin(), mails.end());
    }
    if (m_MessageFormat == MessageFormat::GSM)
        ReadUndeletedSms();
    if (m_PortType == PortType::HTTP && m_MessageFormat == MessageFormat::VirtualReceiver)
        ReadHTTPQueuePositions();

    // The number of ports of this type already in the collection becomes this port's control
    // index, so the third TCP server port gets 2. This holds only while ports are set up one after
    // another, each added to the collection after its own set-up and before the next one's:
    // otherwise two ports would share a control, or one would count itself.
    int count = 0;
    for (const auto& port : st.PortCollection)
        if (port && port->m_PortType == m_PortType)
            ++count;
    // Serial ports have their own number of controls. Every other type, also those that open no
    // socket control in OpenPort such as FILE, is held to the number of sockets.
    int limit = m_PortType == PortType::RS232 ? PortControls::SerialCount : PortControls::SocketCount;
    if (count < limit) {
        m_CommObjectIndex = static_cast<int16_t>(count);
        m_ReceiveIndex = m_CommObjectIndex;
        ReadKeptInput();
        NameDropFileNote();
        return true;
    }
    // Of the refusals in this method this is the one that is logged here; the earlier ones return
    // without a line.
    WriteLog(GetLanguageText(1039) + " (" + GetLanguageText(1040) + " " + PortName + ")", 1, LogKind::Station);
    return false;
}

// ---------------------------------------------------------------------------
// Translation lists
// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

bool cPort::OpenPort()
{
    Station& st = station();
    // A tick that comes while an earlier one of this port is still at work turns back here, so
    // that no control is opened twice and no step of the service runs inside itself. The false it
    // returns says nothing about whether the port is open.
    if (m_OpenPortRunning || st.ShuttingDown)
        return false;
    // Nothing is closed and no countdown moves here: the port keeps the state it had, and its
    // service rests until the switch is off again.
    if (st.DisablePorts)
        return false;
    const int32_t interval = st.PortTimerInterval;

    // The disable time is read again whenever the settings file changes. A
    // file that cannot be looked at keeps the value read last.
    QDateTime fileTime = FileModified(st.DataPath + "Settings/" + m_PortName + ".ini");
    // Any other time counts as a change, not only a later one, so a settings file put back from an
    // older copy is read too. Only PortDisable is taken from it; the other settings stay as
    // InitializePort read them.
    if (fileTime.isValid() && fileTime != m_PortIniFileTime) {
        m_PortIniFileTime = fileTime;
        m_PortDisable = ReadPortIniString(m_PortName, "General", "PortDisable", "0");
        WriteLog(m_PortName + ": '" + m_PortDescription + "' " + GetLanguageText(1146) +
                     " (PortDisable=" + m_PortDisable + ")",
                 2, LogKind::Station);
    }
    QDateTime moment;
    // A disabled port is closed on every tick until the moment has passed, and then opens by
    // itself. The countdown goes on meanwhile, so that the pause after an earlier attempt is not
    // added to the disabled time. The return skips the cyclic service, so a disabled port raises
    // no alarm for its silence.
    if (disableMoment(m_PortDisable, moment) && moment > FromVbDate(Now())) {
        if (m_ReopenCountdown > 0)
            m_ReopenCountdown -= interval;
        ClosePort();
        return false;
    }

    // What a stop kept of the port's input is decoded first.
    if (!m_ReceivedPieces.empty())
        ReceiveInTurns();

    // From here to the line that clears this flag the method must not return early, or every later
    // tick would turn back at the top. That is why the cases below leave with break even when they
    // have nothing to open.
    m_OpenPortRunning = true;
    bool IsOpen = false;
    PortControls& controls = portControls();
    const std::string prefix = m_PortName + ": '" + m_PortDescription + "' (";
    // From seconds to the milliseconds of the countdown: 30 becomes 30000. With 0 a port that is
    // not open is tried on every tick.
    const int32_t reopenMs = CLng(static_cast<double>(m_ReopenInterval) * 1000.0);

    // Run before a new attempt on a serial or TCP port, so that half a message left from the old
    // connection is not joined to the first bytes of the new one.
    auto clearBuffers = [this] {
        ClearReceiveBuffers();
        m_DecoderText.clear();
    };
    // Result line of an attempt on a serial, TCP server or UDP port; a port
    // that keeps failing is logged once per episode.
    auto logAttempt = [&](const std::string& settings, const std::string& error) {
        // A success ends the episode, so that the next failure is logged again: fail, fail,
        // success, fail gives three lines, since the second failure is silent.
        if (error.empty()) {
            m_WeAreInError = false;
            WriteLog(prefix + settings + ") " + GetLanguageText(1041), 2, LogKind::Station);
        } else if (!m_WeAreInError) {
            WriteLog(prefix + settings + ") " + GetLanguageText(1096) + " (" + error + ")", 1, LogKind::Station);
            m_WeAreInError = true;
        }
    };
    // The countdown rule: true when an attempt is due now.
    auto attemptDue = [&] {
        // The tick that brings the countdown to zero still answers no. With a pause of 2000 and
        // ticks of 1000, the two ticks after an attempt count down and the third tries again.
        // Asking changes the countdown, so it may be asked once in a tick.
        if (m_ReopenCountdown > 0) {
            m_ReopenCountdown -= interval;
            return false;
        }
        return true;
    };
    const std::string formatPart = ", MessageFormat = " + m_MessageFormatAsText;
    // A socket port whose number names no fixed port opens nothing: cut to
    // 16 bits it would open some other port, and 0 one of the system's
    // choosing that no sender knows.
    const std::string portNumberProblem =
        (m_PortType == PortType::TCPC || m_PortType == PortType::TCPS || m_PortType == PortType::UDP)
            ? FixedPortNumberProblem(m_PortNumber)
            : std::string();

    switch (m_PortType) {
    case PortType::RS232: {
        SerialControl* serial = controls.serial(m_CommObjectIndex);
        if (!serial)
            break;
        if (serial->PortOpen()) {
            IsOpen = true;
            break;
        }
        if (attemptDue()) {
            clearBuffers();
            std::string error;
            int16_t comPort = 0;
            // A COM number that does not fit in 16 bits is an error of its own, and the opening
            // below is then skipped, so that a number cut short does not open another device.
            if (!TryCInt(m_PortNumber, comPort))
                error = "Overflow";
            serial->CommPort = comPort;
            serial->Settings = m_PortSetting;
            serial->Handshaking = m_Handshaking;
            serial->InputLen = 0;
            serial->DeviceMapFile = st.MainIniFile();
            if (error.empty() && !serial->SetPortOpen(true))
                error = serial->ErrorDescription();
            logAttempt("PortSettings = COM" + num(m_PortNumber) + ":" + m_PortSetting + formatPart, error);
            m_ReopenCountdown = reopenMs;
        }
        // Asked again after the attempt, so that a line opened just now is served on this same
        // tick.
        IsOpen = serial->PortOpen();
        // Reached on each tick that found the line closed, so no time left over from before the
        // loss holds back the modem's set-up or poll once the line is open.
        m_GSMInitCountdown = 0;
        m_GSMPollCountdown = 0;
        break;
    }
    case PortType::TCPC: {
        SocketControl* client = controls.client(m_CommObjectIndex);
        if (!client)
            break;
        // Only a finished connection counts as open. One still being made when the countdown has
        // run out is closed and begun again below, so the reopen pause is also the time a connect
        // is given; with a pause of 0 that is a single tick.
        if (client->State() == SocketControl::sckConnected) {
            IsOpen = true;
            break;
        }
        if (attemptDue()) {
            clearBuffers();
            client->Close();
            // This is the one failure known before Connect is called, so it is the only one logged
            // from here. The countdown is set all the same, or the port would be tried on every
            // tick.
            if (!portNumberProblem.empty()) {
                logAttempt("PortSettings = " + m_PortSetting + ":" + num(m_PortNumber) + formatPart, portNumberProblem);
                m_ReopenCountdown = reopenMs;
                break;
            }
            client->Protocol = SocketControl::sckTCPProtocol;
            client->RemotePort = m_PortNumber;
            client->RemoteHost = m_PortSetting;
            SetReceiveBuffersOf(*client);
            client->Connect();  // the outcome arrives as Connect or Error
            m_ReopenCountdown = reopenMs;
        }
        m_GSMInitCountdown = 0;
        m_GSMPollCountdown = 0;
        break;
    }
    case PortType::TCPS: {
        SocketControl* listener = controls.listener(m_CommObjectIndex);
        if (!listener)
            break;
        // A listener started further down is not reported as open on the tick that starts it: the
        // result turns true on the next tick, when this check finds it listening.
        if (listener->State() == SocketControl::sckListening) {
            IsOpen = true;
            break;
        }
        if (attemptDue()) {
            clearBuffers();
            std::string error;
            listener->Close();
            listener->Protocol = SocketControl::sckTCPProtocol;
            listener->LocalPort = m_PortNumber;
            if (SocketControl* server = controls.server(m_CommObjectIndex))
                SetReceiveBuffersOf(*server);  // it takes the connections the listener hands on
            // The first thing that fails ends the chain and gives the error text. Without an
            // address to bind to, the listener goes straight to Listen with the local port set
            // above.
            if (!portNumberProblem.empty())
                error = portNumberProblem;
            else if (!m_BindSocketToAddress.empty() && !listener->Bind(m_PortNumber, m_BindSocketToAddress))
                error = listener->ErrorDescription();
            else if (!listener->Listen())
                error = listener->ErrorDescription();
            logAttempt("PortSettings = " + m_PortSetting + formatPart, error);
            m_ReopenCountdown = reopenMs;
        }
        m_GSMInitCountdown = 0;
        m_GSMPollCountdown = 0;
        break;
    }
    case PortType::UDP: {
        SocketControl* udp = controls.udp(m_CommObjectIndex);
        if (!udp)
            break;
        if (udp->State() == SocketControl::sckOpen) {
            IsOpen = true;
            break;
        }
        if (attemptDue()) {
            // Datagrams have no connection that ends: each sender's
            // unfinished line (kept across a stop too) waits for that
            // sender's next datagram, bounded as ever.
            m_DecoderText.clear();
            std::string error;
            udp->Close();
            udp->Protocol = SocketControl::sckUDPProtocol;
            udp->LocalPort = 0;
            udp->RemotePort = m_PortNumber;
            udp->RemoteHost = m_PortSetting;
            if (!portNumberProblem.empty())
                error = portNumberProblem;
            else if (!m_BindSocketToAddress.empty() && !udp->Bind(m_PortNumber, m_BindSocketToAddress))
                error = udp->ErrorDescription();
            else if (!udp->Connect())
                error = udp->ErrorDescription();
            logAttempt("PortSettings = " + m_PortSetting + ":" + num(m_PortNumber) + formatPart, error);
            // The system may grant a smaller buffer than was asked for, and datagrams that find it
            // full are lost, so both sizes are logged.
            if (error.empty())
                WriteLog(m_PortName + ": '" + m_PortDescription + "' UDP receive buffer of " +
                             num(udp->ReceiveBufferGranted()) + " bytes (" + num(SocketControl::UdpReceiveBufferSize) +
                             " asked for)",
                         LogNormal, LogKind::Station);
            m_ReopenCountdown = reopenMs;
        }
        IsOpen = udp->State() == SocketControl::sckOpen;
        m_GSMInitCountdown = 0;
        m_GSMPollCountdown = 0;
        break;
    }
    case PortType::FILE:
        // A file port has no control to open and counts as open throughout; here the countdown
        // paces the scan for the file instead of attempts.
        IsOpen = true;
        if (attemptDue()) {
            if (!m_FileScanIsAlreadyInitialized) {
                WriteLog(prefix + "PortSettings = " + m_PortSetting + formatPart + ") " + GetLanguageText(1041),
                         2, LogKind::Station);
                m_FileScanIsAlreadyInitialized = true;
            }
            // A request for the scan in step 7 of the cyclic service, normally on this same tick.
            // While arrivals are held the service does not run, and the request stays until it
            // does.
            m_PleaseCheckForFile = true;
            m_ReopenCountdown = reopenMs;
        }
        break;
    case PortType::HTTP:
        // Each request makes its own connection, so there is nothing to keep open here: the flag
        // below just keeps the start line from being logged again after every countdown.
        IsOpen = true;
        if (attemptDue()) {
            if (!m_HTTPIsAlreadyInitialized) {
                WriteLog(prefix + "PortSettings = " + m_PortSetting + formatPart + ") " + GetLanguageText(1041),
                         2, LogKind::Station);
                m_HTTPIsAlreadyInitialized = true;
            }
            m_ReopenCountdown = reopenMs;
        }
        break;
    case PortType::POP3:
        IsOpen = true;
        if (attemptDue()) {
            if (!m_POP3Initialised) {
                WriteLog(prefix + "POP3 server = " + m_PortSetting + ":" + num(m_PortNumber) + ") " +
                             GetLanguageText(1041),
                         2, LogKind::Station);
                // Done once, on the first due tick, and ahead of the cyclic service, whose polling
                // opens a connection only from state 0.
                POP3Close();
                m_POP3Initialised = true;
            }
            m_ReopenCountdown = reopenMs;
        }
        break;
    case PortType::SMTP:
        IsOpen = true;
        if (attemptDue()) {
            if (!m_SMTPInitialised) {
                WriteLog(prefix + "SMTP port = " + num(m_PortNumber) + ") " + GetLanguageText(1041),
                         2, LogKind::Station);
                m_SMTPInitialised = true;
            }
            m_ReopenCountdown = reopenMs;
        }
        break;
    default:
        break;
    }

    // While the stored alarms load (the start opens the ports before it),
    // only what the ports receive is taken in, and noted: the port's own
    // work (a drop file resumed where a note says, polls, time-outs of
    // waiting records) asks what the store holds and waits for the load.
    try {
        if (!ArrivalsHeld())
            CyclicPortService(IsOpen, interval);
    } catch (...) {
        // A failing step ends the service for this tick, not the tick.
    }
    // Placed after the catch, so that a step that throws costs the port the rest of this tick and
    // does not lock it out of the later ones.
    m_OpenPortRunning = false;
    return IsOpen;
}

bool cPort::ClosePort()
{
    // May be called on a port that is already closed, as OpenPort does on every tick of a disabled
    // one. The order matters: first the modem's dialogue ends, then the input still held is taken,
    // and last the control is closed.
    PortControls& controls = portControls();
    // A closed modem answers nothing: its dialogue ends here.
    if (m_GsmDialogue)
        m_GsmDialogue->Stop();
    // What the line or socket still holds is decoded before it goes, unless
    // it came on a connection whose sender is answered: that sender sends
    // again what it had no answer for (a client connection's close sees to
    // its own).
    if (m_PortType == PortType::RS232 || m_PortType == PortType::TCPS || m_PortType == PortType::UDP)
        TakeInputOfEndingConnection();
    switch (m_PortType) {
    case PortType::RS232:
        // The check keeps the log to one line for each real closing, although a disabled port
        // comes here again on every tick.
        if (SerialControl* serial = controls.serial(m_CommObjectIndex); serial && serial->PortOpen()) {
            serial->SetPortOpen(false);
            WriteLog(GetLanguageText(1035) + " '" + m_PortDescription + "' " + GetLanguageText(1028),
                     2, LogKind::Station);
        }
        break;
    case PortType::TCPC:
        // Goes through the handler of the connection's close event instead of closing the control
        // directly, so that the input still held gets the same treatment as when the other side
        // hangs up.
        if (SocketControl* client = controls.client(m_CommObjectIndex);
            client && client->State() != SocketControl::sckClosed)
            Winsock_Client_Close(m_CommObjectIndex);
        break;
    case PortType::TCPS: {
        // The listener closes with the port, so a closed or disabled port
        // accepts no connection.
        SocketControl* listener = controls.listener(m_CommObjectIndex);
        SocketControl* server = controls.server(m_CommObjectIndex);
        if (listener && listener->State() != SocketControl::sckClosed)
            listener->Close();
        if (server && server->State() != SocketControl::sckClosed)
            server->Close();
        break;
    }
    case PortType::FILE:
        // Withdraws a scan that was asked for but not yet made, so that a closed port does not
        // pick up a file.
        m_PleaseCheckForFile = false;
        break;
    case PortType::UDP:
        if (SocketControl* udp = controls.udp(m_CommObjectIndex))
            udp->Close();
        break;
    case PortType::HTTP:
        CancelHTTPRequest();
        break;
    default:
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Cyclic service
// ---------------------------------------------------------------------------

void cPort::PurgeSilentBuffer()
{
    // Input still being decoded a turn at a time is no silence.
    if (m_AutoPurgeBufferTime <= 0 || m_LastReceiveMonotonicMs <= 0 || ReceivingInTurns())
        return;
    // A monotonic clock, so that setting the computer's clock neither throws away a message half
    // received nor keeps an old rest alive. Exactly the purge time still keeps the rest: with
    // 5000, it goes at 5001.
    int64_t now = MonotonicMs();
    if (now - m_LastReceiveMonotonicMs <= m_AutoPurgeBufferTime)
        return;
    // Only a real rest is logged and dropped, both the port's own and those kept for each sender
    // of datagrams.
    if (!m_AlarmBuffer.empty() || !m_SenderRests.Empty()) {
        WriteLog(GetLanguageText(1135) + " '" + m_PortDescription + "'", 3, LogKind::Outside);
        m_AlarmBuffer.clear();
        m_SenderRests.Clear();
    }
    // Restarted even when there was nothing to drop, so a quiet port is looked at once in a purge
    // time and not on every tick.
    m_LastReceiveMonotonicMs = now;
    m_LastReceiveTimer = static_cast<float>(Timer());
}

namespace {

// Builds both events of the supervision, the alarm for silence and its restore, so that the two
// differ in code and time alone and are translated by the same list.
AppendAlarmArgs stationEvent(cPort& port, const std::string& alarmCode)
{
    AppendAlarmArgs a;
    a.AlarmTime = Now();
    a.ProtocolType = "Orvane";
    a.DefaultPrio = -1;
    a.DefaultType = -1;
    a.DefaultAlarmCode = alarmCode;
    a.PortObject = &port;
    a.TranslationNumberToUse = TranslationProtocol::Orvane;
    return a;
}

// The 26-character RBM600 export telegram of one queued code.
std::string exportTelegram(const c26ByteTelegram& telegram)
{
    std::string t;
    t.reserve(26);
    // Layout by position: start byte at 0, "  P" at 1 to 3, ten digits of date and time at 4 to
    // 13, a zero byte at 14, the protocol at 15, the code at 16 to 23, end byte at 24 and checksum
    // at 25. Each part has a fixed width, so changing one moves all that follow.
    t += '\x02';
    t += "  P";
    t += FromVbDate(Now()).toString(QStringLiteral("yyMMddHHmm")).toStdString();
    t += '\0';
    int32_t protocol = HexToLong(telegram.m_ProtocolType);
    // The protocol is hexadecimal text sent as one byte: "1F" goes out as the byte 31. A value
    // that does not fit in a byte is sent as the character '0'.
    t += (protocol >= 0 && protocol <= 255) ? static_cast<char>(protocol) : '0';
    // A longer code is cut to eight characters and a shorter one filled with spaces: "E130" is
    // sent with four spaces after it.
    std::string code = telegram.m_AlarmCode.substr(0, 8);
    code.resize(8, ' ');
    t += code;
    t += '\x03';
    // Taken over positions 1 to 24, so the end byte is included and the start byte is not. It must
    // be added last, when the 25 bytes before it are final.
    t += static_cast<char>(XorChecksum(std::string_view(t).substr(1, 24)) & 0xFF);
    return t;
}

} // namespace

// The GSM probe and the export queue need an open port. The other steps also run on a closed one,
// above all the supervision, since a lost line is one reason for silence. The steps share the
// tick: if one throws, those after it wait for the next.
void cPort::CyclicPortService(bool IsOpen, int32_t TimerInterval)
{
    Station& st = station();

    // 1. Receive-buffer purge.
    PurgeSilentBuffer();

    // 2. GSM alive probe; the set-up and the SMS poll of step 6 follow it
    // in the modem's dialogue.
    if (IsOpen && m_MessageFormat == MessageFormat::GSM)
        GSMAliveProbe(TimerInterval);

    // 3. Test-telegram supervision.
    switch (m_MessageFormat) {
    // The formats without supervision are 2, 5, 8 and 12: plain text, the RBM600 export and the
    // two drop-file formats.
    case 0: case 1: case 3: case 4: case 6: case 7: case 9: case 10: case 11: case 13:
        if (!m_HaventReceivedTestTelegram && m_TestTelegramInterval > 0 &&
            (Now() - m_LastDataTime) * SecondsPerDay > m_TestTelegramInterval) {
            AppendAlarm(stationEvent(*this, m_TestTelegramAlarmCode));
            WriteLog(GetLanguageText(1035) + " '" + m_PortDescription + "' " + GetLanguageText(1036) + " " +
                         num(m_TestTelegramInterval) + " " + GetLanguageText(1037),
                     3, LogKind::Station);
            // Keeps a long silence to one alarm; TestTelegramReceived takes it back. It is set
            // after the alarm is handed over, so that if that throws the alarm is tried again on
            // the next tick.
            m_HaventReceivedTestTelegram = true;
        }
        break;
    default:
        break;
    }

    // 4. Googol T1 clock.
    if (m_MessageFormat == MessageFormat::GoogolT1 && m_SetTimeInterval > 0 &&
        (Now() - m_LastClockSetTime) * SecondsPerDay > m_SetTimeInterval)
        SetClockInGoogolT1();

    // 5. RBM600 export queue.
    if (IsOpen && m_MessageFormat == MessageFormat::RobofonRBM600Export) {
        // With nothing queued, a single byte shows the receiver that the line lives, once the
        // interval in seconds has passed since the last sending. An interval of zero or less sends
        // none.
        if (m_26ByteTelegramsToSend.empty()) {
            if (m_RBM600ExportTestTelegramInterval > 0 &&
                Now() >= m_LastExportSendTime + m_RBM600ExportTestTelegramInterval / SecondsPerDay) {
                SendBytes(std::string(1, '\x07'));
                m_LastExportSendTime = Now();
            }
        } else {
            // At most one telegram is sent in a tick. The one sent stays at the front while its
            // answer is awaited, so those behind it keep their order; the loop goes round again
            // only after it has given one up.
            for (;;) {
                if (m_26ByteTelegramsToSend.empty()) {
                    // Reached when the last telegram was given up just now. The time is set so
                    // that the idle test byte waits a full interval from here.
                    m_LastExportSendTime = Now();
                    break;
                }
                c26ByteTelegram& telegram = m_26ByteTelegramsToSend.front();
                if (telegram.m_NumberOfTransmissions > 0) {
                    // Counts ticks since the last transmission. With a timeout of 3, two ticks
                    // wait and the third sends again; with 1 or less, the next tick does. A
                    // telegram not yet sent skips this and goes at once.
                    ++telegram.m_SendTimer;
                    if (telegram.m_SendTimer < m_RBM600ExportTimeout) {
                        m_LastExportSendTime = Now();
                        break;
                    }
                }
                // The first sending is not a retry: with 5 retries the telegram goes out six
                // times, and is dropped when a seventh would be due.
                if (telegram.m_NumberOfTransmissions > m_RBM600ExportRetries) {
                    WriteLog(GetLanguageText(1035) + " '" + m_PortDescription + "' " + GetLanguageText(1095) +
                                 " (" + LogSafe(telegram.m_AlarmCode) + ")",
                             3, LogKind::Station);
                    // This ends the life of the object the reference above names, so the code is
                    // logged before it and the loop takes a new reference. The next telegram can
                    // then go out on this same tick.
                    m_26ByteTelegramsToSend.pop_front();
                    continue;
                }
                // Built anew for each transmission, so a repeated telegram carries the time at
                // which it is sent and not the time it was queued.
                std::string bytes = exportTelegram(telegram);
                telegram.m_SendTimer = 0;
                // Counted before the bytes go out, so that a sending that throws still uses up a
                // retry; otherwise it would be tried without end and hold up the queue behind it.
                ++telegram.m_NumberOfTransmissions;
                SendBytes(bytes);
                m_LastExportSendTime = Now();
                break;
            }
        }
    }

    // 6. GSM modem set-up and SMS polling: after the alive probe (step 2).

    // 7. Drop-file scan.
    if (m_PleaseCheckForFile &&
        (m_MessageFormat == MessageFormat::NimbusSMSConfirmationFile || m_MessageFormat == MessageFormat::OrvaneFile))
        CheckForDropFile();

    // 8. POP3 polling; what the server does is input from outside, as a
    // socket's bytes are.
    if (m_MessageFormat == MessageFormat::Mail && m_PortType == PortType::POP3) {
        const OutsideInput input(m_PortName);
        // The pause between polls grows only while no dialogue runs, so it is measured from the
        // end of one to the start of the next, and a slow server is not polled again at once.
        if (m_POP3State == 0) {
            m_POP3PollElapsed += TimerInterval;
            if (m_POP3PollElapsed >= m_POP3Interval) {
                POP3Connect();
                m_POP3PollElapsed = 0;
            }
        } else {
            // Measures the dialogue as a whole, not the silence within it: a server that keeps
            // answering but takes longer than the timeout is cut off too.
            m_POP3ConnectionElapsed += TimerInterval;
            if (m_POP3ConnectionElapsed > m_POP3ConnectionTimeout)
                POP3Close();
        }
    }

    // 9. Sur-Gard SIA records whose text block did not come in time.
    m_MLR2_SIA_EventCollection.RaiseTimedOut(*this, st.WaitForMLR2SIAASCIIBlockTimeout);
}

// The other half of the supervision in step 3. Every call restarts the interval, but the restore
// event is raised only when an alarm for silence went before it, so the two come in pairs.
void cPort::TestTelegramReceived()
{
    m_LastDataTime = Now();
    if (m_HaventReceivedTestTelegram) {
        AppendAlarm(stationEvent(*this, m_TestTelegramRestoreCode));
        WriteLog(GetLanguageText(1035) + " '" + m_PortDescription + "' " + GetLanguageText(1042), 2, LogKind::Station);
        m_HaventReceivedTestTelegram = false;
    }
}

// ---------------------------------------------------------------------------
// Lookup
// ---------------------------------------------------------------------------

cPort* FindPortByCommObject(int16_t Index, int16_t PortType)
{
    // Without a station there is no collection to search, so the result is null, as it is when no
    // port matches; callers must be ready for both.
    Station* st = Station::current();
    if (!st)
        return nullptr;
    // Type and index are needed together, because InitializePort counts indexes separately for
    // each type: a serial port and a UDP port may both have index 0.
    for (const auto& port : st->PortCollection)
        if (port && port->m_PortType == PortType && port->m_CommObjectIndex == Index)
            return port.get();
    return nullptr;
}

} // namespace orvane
