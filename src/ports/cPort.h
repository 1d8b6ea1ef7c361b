#pragma once
// One receiver port: a serial line, a TCP connection made or accepted, a UDP
// socket, a drop-file folder, an HTTP event queue, a POP3 mail box or an SMTP
// port that only announces itself. Made from one port settings file
// Settings/<port name>.ini; lives in the station's PortCollection until the
// program ends.
//
// Every field is public: the decoders, the dialogues, the port timer, the
// event intake and the translation tree read and write them directly. The
// fields that hold a setting of [General] without a field of its own are
// named "m_" followed by the key (m_PIN, m_POP3Interval, ...). The name, the
// description, what the event intake applies and the translation lists are
// the port's IntakePort part (alarms/intake/IntakePort.h).
//
// The control elements (serial lines and sockets) are not owned by the port:
// they sit in the station's control arrays (ports/PortControls.h), element
// m_CommObjectIndex of the array of the port's type.

#include "alarms/intake/IntakePort.h"
#include "alarms/store/ReadNoteNames.h"
#include "foundation/Md5.h"
#include "foundation/SlicedJob.h"
#include "platform/OleDate.h"
#include "ports/AnswerPace.h"
#include "ports/ConnectionRouting.h"
#include "ports/DecodeBuffer.h"
#include "ports/SenderRests.h"
#include "ports/SurGardWaiting.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class cMD5;
class ConnectionRest;
class cPort;
class SocketControl;
class DecodeTurn;
struct DropFileReading;
struct KeptInputPlayback;
class GsmDialogue;
class HttpControl;

// [General] PortType and cPort::m_PortType.
namespace PortType {
constexpr int16_t RS232 = 0;
constexpr int16_t TCPC = 1;
constexpr int16_t TCPS = 2;
constexpr int16_t FILE = 3;
constexpr int16_t UDP = 4;
constexpr int16_t HTTP = 5;
constexpr int16_t POP3 = 6;
constexpr int16_t SMTP = 7;
} // namespace PortType

// [General] MessageFormat and cPort::m_MessageFormat.
namespace MessageFormat {
constexpr int16_t RobofonRBM600 = 0;
constexpr int16_t GoogolT1 = 1;
constexpr int16_t Text = 2;
constexpr int16_t GSM = 3;
constexpr int16_t DED02 = 4;
constexpr int16_t RobofonRBM600Export = 5;
constexpr int16_t SOSAccessXMLMini = 6;
constexpr int16_t AptusXMLMini = 7;
constexpr int16_t NimbusSMSConfirmationFile = 8;
constexpr int16_t SOSAccessXMLv4 = 9;
constexpr int16_t VirtualReceiver = 10;
constexpr int16_t Mail = 11;
constexpr int16_t OrvaneFile = 12;
constexpr int16_t SurGardMLR2DG = 13;
} // namespace MessageFormat

// One queued RBM600 export telegram.
class c26ByteTelegram {
public:
    int32_t m_SendTimer = 0;              // port-timer ticks since it was last sent
    int32_t m_NumberOfTransmissions = 0;  // how often it has been sent
    std::string m_AlarmCode;              // only the first 8 characters are sent
    std::string m_ProtocolType;           // the protocol character as hexadecimal text ("41" = "A")
};

// One account of an HTTP event queue.
class cVirtualReceiver {
public:
    std::string m_CSID;         // account name
    std::string m_Password;     // account password
    std::string m_Description;  // shown in log lines
    int32_t m_LastEvent = 0;    // number of the last event received; 0 at first
    int32_t m_EmptyPolls = 0;   // answers without event while m_LastEvent is not 0
    int32_t m_NumberOfPolls = 0;  // requests in the current cycle
    bool m_HasReturnedAnEvent = false;
    // The records of the answer to m_LastEvent that became alarms (their
    // fingerprints, in answer order) while the answer was not handed on to
    // its end: a later record could not be stored, the answer was longer
    // than the port holds, or the port closed meanwhile. The queue gives the
    // answer again, and these are not handed on twice: the position is just
    // after the last of them.
    std::vector<uint64_t> m_RecordsTaken;
    // What the port's note of the queue positions holds for the account
    // (cPort::NoteHTTPQueuePositions): its event number and the first this
    // many of m_RecordsTaken. What it does not hold yet is noted at the end
    // of the turn that took it.
    int32_t m_NotedLastEvent = 0;
    size_t m_NotedRecords = 0;
    // Keeps only the first Keep records taken (the queue gave another
    // answer to the position, or the position moved on).
    void ForgetRecordsTaken(size_t Keep = 0)
    {
        if (Keep < m_RecordsTaken.size())
            m_RecordsTaken.resize(Keep);
        m_NotedRecords = std::min(m_NotedRecords, Keep);
    }
    // The position moved on past the first Given records taken (a shorter
    // answer to it carried them and no other): the rest were taken from a
    // longer answer to it and come first in the answer to the new position.
    void MoveRecordsTakenOn(size_t Given)
    {
        m_RecordsTaken.erase(m_RecordsTaken.begin(),
                             m_RecordsTaken.begin() + std::ptrdiff_t(std::min(Given, m_RecordsTaken.size())));
        // The note holds them from its next line on, whole.
        m_NotedRecords = 0;
    }
};

class cPort : public IntakePort {
public:
    static constexpr int ReceiveBufferSize = 4096;
    // Received text that waits for the end of its record (or of its line,
    // answer or mail) is kept up to this many bytes, far above the longest
    // record any of the formats carries: a peer that never ends its record
    // must not grow the station's memory without bound.
    static constexpr size_t ReceiveLimit = size_t(1) << 20;

    cPort();
    ~cPort();
    cPort(const cPort&) = delete;
    cPort& operator=(const cPort&) = delete;

    // =====================================================================
    // Public settings fields and state, in their documented order
    // =====================================================================
    int16_t m_PortType = 0;         // PortType
    int32_t m_PortNumber = 0;       // COM number, remote port or local listen port by type
    std::string m_PortSetting;      // serial settings, remote host, URL, drop-file path or POP3 host
    std::string m_BindSocketToAddress;  // local address for a listener, UDP or POP3 socket; "" = none
    int16_t m_MessageFormat = 0;    // MessageFormat
    bool m_WeAreInError = false;    // an open failure or socket error is logged and not yet cleared
    int32_t m_ReopenInterval = 0;   // seconds between open attempts and drop-file scans
    int16_t m_Handshaking = 0;      // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both
    int16_t m_CommObjectIndex = 0;  // element of the control array of the port's type
    int32_t m_SetTimeInterval = 0;  // seconds between Googol T1 clock settings; <= 0 never
    int32_t m_RBM600ExportTestTelegramInterval = 0;  // seconds; <= 0 off
    int32_t m_TestTelegramInterval = 0;  // seconds of silence before the missing-test alarm; <= 0 off
    std::string m_TestTelegramAlarmCode;
    std::string m_TestTelegramRestoreCode;
    bool m_HaventReceivedTestTelegram = false;  // the missing-test alarm is raised
    bool m_TimeStampFromRBM = false;            // decoder option
    std::string m_MessageFormatAsText;
    int16_t m_CommandTimeout = 0;   // seconds a GSM modem command may take
    int32_t m_HTTPGetInterval = 0;  // seconds
    int32_t m_HTTPTimeout = 0;      // seconds
    int32_t m_HTTPPolls = 0;        // count
    int32_t m_AutoPurgeBufferTime = 0;  // milliseconds of silence before an undecoded rest is dropped; <= 0 off
    int16_t m_MultiComBehaviour = 0;    // decoder option
    bool m_ClosePortIfNimbusIsLost = false;
    int32_t m_ClosePortWhenNoNetworkClientsAreConnected = 0;       // seconds; negative = never
    int32_t m_ClosePortWhenNoNetworkClientsAreConnectedTimer = 0;  // milliseconds of grace left
    bool m_FileScanIsAlreadyInitialized = false;
    bool m_PleaseCheckForFile = false;
    // A drop file being read, a slice of its lines at a time.
    SlicedJob m_DropFileReading{"job drop file", 8};
    bool m_HTTPIsAlreadyInitialized = false;
    int32_t m_RBM600ExportRetries = 0;  // count
    int32_t m_RBM600ExportTimeout = 0;  // whole seconds = port-timer ticks
    bool m_WrapWithSTXETX = false;       // text format framing option
    DecodeBuffer m_AlarmBuffer;          // received text not yet decoded
    bool m_ThisPortIsConnectedToVAVizeroz = false;  // DED-02 gateway greeting seen
    bool m_ParseNumericIDCodeFieldUsingSpace = false;
    std::deque<c26ByteTelegram> m_26ByteTelegramsToSend;  // RBM600 export queue, oldest first
    std::shared_ptr<cMD5> m_MD5;                          // digest object of the HTTP poll
    SurGardWaitingRecords m_MLR2_SIA_EventCollection;  // Sur-Gard records waiting for text

    // =====================================================================
    // Port state shared by the port routines
    // =====================================================================
    bool m_IsFramedFormat = false;   // receive path: framed decoder or line reader
    std::string m_ReceiveBuffer = std::string(ReceiveBufferSize, '\0');  // fixed area
    int16_t m_ReceiveBufferLength = 0;  // valid characters of m_ReceiveBuffer
    std::string m_DecoderText;          // work text of the framed decoders
    VbDate m_LastDataTime = 0;          // last telegram or sign of life
    VbDate m_LastClockSetTime = 0;
    VbDate m_LastExportSendTime = 0;
    float m_LastReceiveTimer = 0;       // seconds since midnight at the last received chunk
    // Monotonic time (ms) of the last received chunk; the buffer purge measures
    // silence on it, so a purge also works across midnight. 0 = nothing yet.
    int64_t m_LastReceiveMonotonicMs = 0;
    int32_t m_ReopenCountdown = 0;      // milliseconds to the next open attempt
    bool m_OpenPortRunning = false;
    QDateTime m_PortIniFileTime;        // modification time of the settings file when PortDisable was read
    std::string m_PortDisable;          // "0" or "YYYY-MM-DD HH:NN:SS"
    bool m_POP3Initialised = false;
    bool m_SMTPInitialised = false;

    // --- receiving a turn at a time (ReceiveInTurns) ---
    // Input taken from the port's control and not yet handed to the
    // decoder: UDP datagrams (the system's buffer is emptied at every turn,
    // so that a burst does not overflow it), what a connection had delivered
    // when it ended, and what a stop kept for the next start. A piece marked
    // EndOfConnection carries no bytes: the decoding of that connection's
    // text ends there and its unfinished rest is dropped. Rest: an ended
    // connection still to be read, a piece a turn as any connection, before
    // whatever follows it (its pieces take its place in turn; it closes once
    // read). Traced: shown in the traffic trace already. Sender: the address
    // and port a datagram came from (empty for the other port types).
    // Connection: the port's connection (m_Routing) that brought it.
    struct ReceivedPiece {
        std::string Bytes;
        bool EndOfConnection = false;
        // An end that a damaged passage of the kept input made: the bytes
        // after it begin within a record, and are left out up to the
        // decoder's next record start (RecordStartIn).
        bool CutFollows = false;
        bool Traced = false;
        std::string Sender;
        uint32_t Connection = 0;
        std::shared_ptr<ConnectionRest> Rest;
        bool Kept = false;  // read back from the file a stop left
        // Kept: where its bytes lie in that file (the record's place, and
        // where in the record's bytes they begin).
        int64_t KeptAt = -1;
        int64_t KeptFrom = 0;
    };
    std::deque<ReceivedPiece> m_ReceivedPieces;
    size_t m_ReceivedPiecesBytes = 0;
    // Datagrams are taken into m_ReceivedPieces up to this many bytes; the
    // ones beyond are dropped and counted in the log.
    static constexpr size_t ReceiveQueueLimit = size_t(32) << 20;
    // And up to this many datagrams: each costs its piece besides its bytes,
    // and a flood of tiny ones would take far more than the bytes say.
    static constexpr size_t ReceiveQueueCountLimit = size_t(1) << 18;
    uint64_t m_DroppedDatagrams = 0;
    // A turn ended with complete records still in the decoder's buffer
    // (m_AlarmBuffer; a line format's m_ReceiveBuffer): the next turn goes on
    // with them before it takes more input. The decoders read it too: their
    // short cuts for a chunk that cannot complete a record do not hold then.
    bool m_DecodeUnfinished = false;
    // The kept pieces handed on next begin within a record a damaged passage
    // cut: nothing of them is decoded before the decoder's next record start.
    bool m_ResumeAtRecordStart = false;
    // The control element the receive event named.
    int16_t m_ReceiveIndex = 0;
    // A datagram port: the sender whose unfinished text the decoder's buffer
    // (m_AlarmBuffer; a line format's m_ReceiveBuffer) holds, and the rests
    // of the other senders (ports/SenderRests.h).
    std::string m_BufferSender;
    SenderRests m_SenderRests;
    // Pieces of m_ReceivedPieces read back from the file a stop left; the
    // file goes once it is read to its end and they are decoded.
    size_t m_KeptPiecesLeft = 0;
    // The play-back of that file (ports/KeptInput.h); none once it is done.
    // The same file keeps, as the port reads it, what it has read and not
    // decoded (KeepWhatWasRead): while it is there, all the port decodes
    // comes from it.
    std::shared_ptr<KeptInputPlayback> m_KeptInput;
    // The kept input of the last run could not be read on: it stays for the
    // next start, and nothing more is kept in this run.
    bool m_KeptFileLeft = false;
    // The alarms its note names (kept in the store while it does), until
    // the note is forgotten.
    ReadNoteNames m_KeptInputNames;
    // The alarms the note of a drop file's reading that the last run left
    // names, from the port's creation on (the load's trimming comes before
    // the port's first scan) until a reading takes the note over or finds
    // that it no longer applies.
    ReadNoteNames m_DropFileNoteNames;
    // Returns to the loop whose reading could not be kept (said once, and
    // with this count once it works again).
    uint64_t m_KeepFailures = 0;
    // A send completed while the port's input was still being decoded (an
    // XML port closes its connection after its answers).
    bool m_AnsweredWhileDecoding = false;
    // Which connection of a TCP port the text being decoded came on, and
    // what becomes of an ended connection's text (ports/ConnectionRouting.h):
    // while the decoded text is not of the connection the port holds,
    // nothing decoded is answered (SendBytes).
    ConnectionRouting m_Routing{m_MessageFormat};
    // The decoding of the turn under way (ReceiveSlice, the HTTP answer's
    // hand-on), which the decoders ask whether their turn is over
    // (TurnIsOver), and which a connection ending within it (a decoder that
    // waits lets a newer one in) ends at the next telegram.
    DecodeTurn* m_DecodeTurn = nullptr;
    // The first turn decodes this many records (or lines, or pieces) before
    // it looks at the clock: a few records are done within their receive
    // event, as in one go.
    static constexpr int FirstTurnItems = 16;
    SlicedJob m_ReceiveTurns{"port receive", FirstTurnItems};
    // The turns wait while the sender of the connection (or line) the port
    // decodes has not taken the answers it was sent (ports/AnswerPace.h).
    AnswerPace m_AnswerPace{m_ReceiveTurns};

    // --- settings of [General] without a field of their own ---
    std::string m_SMSCNumber;
    std::string m_PIN;
    std::string m_InitString;
    std::string m_FO;
    std::string m_VP;
    std::string m_PID;
    std::string m_DCS;
    std::string m_CharSet;
    int16_t m_IA5toISOLatin1 = 0;
    bool m_DOS7bitASCIItoISOLatin1 = false;
    bool m_DOS8bitASCIItoISOLatin1 = false;
    int32_t m_PollInterval = 0;          // seconds between SMS polls
    int16_t m_MailParsingRule = 0;
    int32_t m_POP3Interval = 0;          // milliseconds between mail polls
    std::string m_POP3User;
    std::string m_POP3Password;          // never logged or shown
    int16_t m_POP3MaxMessages = 0;
    int32_t m_POP3ConnectionTimeout = 0;  // milliseconds
    std::string m_SubjectFilter;
    int16_t m_MinSIMIndex = 0;
    int16_t m_MaxSIMIndex = 0;
    int16_t m_EmptyLocationsToPoll = 0;
    int32_t m_PauseBetweenEachPoll = 0;  // milliseconds
    bool m_MLR2QualifierAsNumber = false;
    int32_t m_InitInterval = 0;          // seconds between modem set-ups
    int16_t m_GoogolTextLimit = 0;
    bool m_GoogolTextIsAlarmCode = false;
    std::string m_CLIdTranslatedSIAAliveTestType;
    std::string m_CLIdTranslatedContactIDAliveTestType;
    std::string m_CLIdTranslatedDefaultAliveTestType;
    bool m_ParseCLIDasProtocol = false;
    bool m_AdjustTabAndSpace = false;
    bool m_RequireNumericIdCode = false;
    std::string m_DefaultCountryCode;    // "00" + DefaultCountryCode without leading zeros
    int16_t m_SMSCrLfReplaceCharacter = 9;
    int16_t m_TextCrLfReplaceCharacter = 32;

    // --- GSM modem and line reader ---
    int32_t m_GSMInitCountdown = 0;      // milliseconds to the next set-up
    int32_t m_GSMPollCountdown = 0;      // milliseconds to the next periodic poll
    // While set, every chunk received on a line-format port is also appended,
    // as received, to m_AlarmBuffer (an SMS read is running).
    bool m_CollectModemResponse = false;
    bool& m_GSMReadingSMS = m_CollectModemResponse;
    bool m_GSMNewSMSIndicated = false;   // a "+CMTI:" line was seen
    bool& m_NewSMSIndicated = m_GSMNewSMSIndicated;
    std::array<std::string, 4> m_ExpectedResponse;  // upper-cased answers a CommResponse waits for
    std::string m_CancelResponse;        // a line containing it clears m_ResponseMask
    int16_t m_ResponseMask = 0;          // bit i: a line contained m_ExpectedResponse[i]
    std::string m_LastCallerNumber;
    VbDate m_LastCallerTime = 0;
    // The modem's dialogue in turns (ports/GsmDialogue.h); made on first use.
    std::unique_ptr<GsmDialogue> m_GsmDialogue;

    // --- DED-02 decoder ---
    std::string m_RSM02RecordText;       // record text collected over several telegrams

    // --- HTTP event-queue poll ---
    std::vector<std::shared_ptr<cVirtualReceiver>> m_VirtualReceivers;
    std::string m_VirtualReceiverSection;
    int16_t m_VirtualReceiverIndex = 0;
    std::string m_VirtualReceiverLine;
    std::shared_ptr<cVirtualReceiver> m_CurrentVirtualReceiver;
    int32_t m_HTTPCycleCountdown = 0;
    int16_t m_HTTPState = 0;
    int32_t m_HTTPWaitCountdown = 0;
    // The answer coming in, handed on as it arrives (HandOnHTTPAnswer): what
    // has come and is not handed on yet, at most ReceiveLimit bytes (the
    // transfer waits meanwhile); an answer of another kind than event
    // records is read whole up to that bound and judged at its end.
    enum class HttpAnswerKind : int8_t { NotKnown, Records, Whole, Ignored };
    // Why the hand-on ended an answer before its end: a record could not be
    // stored, or no whole record more fits the bound.
    enum class HttpAnswerCut : int8_t { None, Refused, OverLimit };
    std::string m_HTTPAnswer;
    HttpAnswerKind m_HTTPAnswerKind = HttpAnswerKind::NotKnown;
    HttpAnswerCut m_HTTPAnswerCut = HttpAnswerCut::None;
    int32_t m_HTTPAnswerNext = 0;  // the queue position once every record is handed on
    bool m_HTTPAnswerNumbered = false;  // m_HTTPAnswerNext has been read from the answer's head
    bool m_HTTPRecordsEnded = false;    // a record without content ended the answer's records
    size_t m_HTTPAnswerAt = 0;     // where in m_HTTPAnswer the records not yet looked at begin
    size_t m_HTTPSearchAt = 0;     // where the search for the next tag goes on
    size_t m_HTTPRecordAt = std::string::npos;  // the text of a record whose end has not come yet
    // How many of the account's m_RecordsTaken the answer began with (passed
    // over as they came); -1 once a record of its own came.
    int64_t m_HTTPTakenMatched = 0;
    size_t m_HTTPRecordsHandedOn = 0;  // records of this answer that became alarms
    SlicedJob m_HTTPHandOn{"port receive", FirstTurnItems};
    // The queue positions a stop or a kill leaves, in the port's journal
    // Data/<port name>.HTTPQueue: read when the port is made, each taken by
    // its account when the account is first met (an account not met yet
    // keeps its position here).
    struct HttpKeptPosition {
        int32_t lastEvent = 0;
        std::vector<uint64_t> taken;
    };
    std::map<std::string, HttpKeptPosition> m_HTTPKeptPositions;
    int64_t m_HTTPNoteEnd = 0;  // the bytes of whole lines the journal holds

    // --- POP3 dialogue ---
    int16_t m_POP3State = 0;             // 0 idle, 1 waiting for the greeting, ...
    std::string m_POP3Buffer;
    std::string m_POP3MailText;
    // The digest of m_POP3MailText, taken as its lines come, so that the end
    // of a long mail does not read it all again in one turn.
    cMD5 m_POP3MailDigest;
    // The mail box's answers are handled a piece at a time, a turn's share at
    // a time (the rest waits in the socket): a mail of a megabyte holds the
    // loop no longer than any other input.
    SlicedJob m_POP3Turns{"port mail", FirstTurnItems};
    // What the socket still held when the server ended the connection, and
    // what that end does once everything before it has been handled.
    std::deque<std::string> m_POP3Left;
    std::function<void()> m_POP3Ended;
    bool m_POP3MailCutTold = false;  // the mail being read was said to be too long
    std::vector<std::string> m_POP3MessageSlots;  // indexes 0 .. POP3MaxMessages
    int16_t m_POP3MessageCount = 0;
    int32_t m_POP3MessageIndex = 0;
    int32_t m_POP3PollElapsed = 0;       // ms counted while idle
    int32_t m_POP3ConnectionElapsed = 0;  // ms since the connection started
    int32_t& m_POP3ElapsedTime = m_POP3ConnectionElapsed;
    std::string m_POP3ReplyText;
    std::string m_POP3MessageText;
    // Digests of mails that became alarms while no QUIT confirmed their
    // deletion (oldest first, bounded); such a mail met again is deleted
    // without a second alarm.
    std::deque<std::string> m_POP3UnconfirmedMails;
    // Digests of the mails deleted in the running dialogue.
    std::vector<std::string> m_POP3SessionDeleted;

    // --- GSM modem: messages handed on whose deletion the modem did not
    // confirm, by SIM location (digest of header line and text); met again
    // at the same location they are deleted without a second event. Kept in
    // the data folder, so a restart does not forget them ---
    std::map<int16_t, std::string> m_GSMUndeletedMessages;

    // --- HTTP event-queue poll: the port's HTTP element (created on first use) ---
    std::shared_ptr<HttpControl> m_Inet;

    // --- XML alarm formats (6, 7, 9) ---
    // The credential a sender must give in Losen (formats 6 and 7) or
    // Authentication (format 9): [General] XMLPassword of the port settings
    // file; empty = not checked. The decoder reads it on first use. Never
    // logged or shown.
    std::string m_XMLPassword;
    bool m_XMLPasswordRead = false;

    // =====================================================================
    // Operations
    // =====================================================================

    // Closes the port's control element by port type. Always true.
    bool ClosePort();
    // One step of the HTTP poll; called by the 50 ms HTTP timer for every port.
    void CyclicHTTPCleanup(int32_t TimerInterval);
    // Reads Settings/<PortName>.ini [General] and takes a control element.
    bool InitializePort(const std::string& PortName);
    // The POP3 dialogue on the port's POP3 socket.
    void POP3DataArrival(int16_t Index);
    // The server ended the connection (or it failed): Ended runs once what
    // had come before is handled.
    void POP3ConnectionEnded(std::function<void()> Ended);
    // Sends Message + CR LF on the POP3 socket when it is connected.
    void POP3SendDataRow(const std::string& Message);
    // The port's tick of the port timer: open, supervise, cyclic service.
    bool OpenPort();
    // Closes the POP3 socket and returns the dialogue to idle.
    void POP3Close();
    // Receive event of serial element Index.
    void ReceiveMSComm(int16_t Index);
    // Command/answer primitive of a line port: sends SendString, and Then
    // gets the answer mask once a received line held an awaited answer or
    // SecondsToWait have passed (ports/GsmDialogue.h). Nothing waits in place.
    void CommResponse(const std::string& SendString, const std::string& Rsp0, const std::string& Rsp1,
                      const std::string& Rsp2, const std::string& Rsp3, int16_t SecondsToWait,
                      const std::string& Rsp4, bool ClearBuffer, std::function<void(int16_t Mask)> Then);
    GsmDialogue& ModemDialogue();
    // A command of the modem's dialogue waits for its answer, or a pause of
    // it runs.
    bool ModemDialogueRunning() const;
    // A command of the modem's dialogue waits to be sent until the lines
    // the port has read are decoded; the port reads nothing more meanwhile.
    bool ModemCommandWaits() const;
    // Receive event of socket element Index of the port's type.
    void ReceiveIP(int16_t Index);
    // Sends text through the port's own control and traces it. False when
    // nothing went out: no text, or the control is not open or connected.
    bool SendBytes(const std::string& Data);
    // Sends the Googol T1 clock telegram.
    void SetClockInGoogolT1();

    // The per-port work of each port-timer tick (called by OpenPort).
    void CyclicPortService(bool IsOpen, int32_t TimerInterval);
    // One step of the HTTP request state machine.
    void CyclicHTTPPoll(int32_t TimerInterval);
    // One retrieved mail message; false: its alarm was refused (the mail
    // stays on the server).
    bool ParseMailMessage(const std::string& MailText);
    // The event records of an "OK:" answer of the event queue, from
    // m_HTTPAnswerAt on, as far as they have come; records the account took
    // of an earlier answer to the same position are passed over. NeedMore:
    // every whole record is handed on (the rest has not come yet). Refused:
    // a record could not be stored; the records after it are not handed on,
    // and the queue is asked for the answer again. TurnOver: the port's turn
    // was over first (TurnIsOver); the next call goes on there. Ended: a
    // record without content ends the answer's records. The records handed
    // on are in the account's m_RecordsTaken until the answer is taken whole.
    enum class HttpRecords { NeedMore, Refused, TurnOver, Ended };
    HttpRecords ParseVirtualReceiverEvent(const std::string& Reply);
    // A new answer: nothing of it has come or been handed on.
    void ResetHTTPAnswer();
    // Hands on what has arrived of the answer in the port's turns, from now.
    void HandOnHTTPAnswerInTurns();
    // One turn of it: takes what has arrived, a piece at a time, and hands
    // its whole records on; true once nothing waits.
    bool HandOnHTTPAnswer(SliceBudget& Budget);
    // The queue position after an answer of event records has ended.
    void EndHTTPRecords();
    // True when the debug panel silences this port's received data.
    bool IsResponseIgnored();
    // Sign of life of the line: stamps m_LastDataTime, restores the missing-test alarm.
    void TestTelegramReceived();
    // Starts a POP3 poll.
    void POP3Connect();
    // Framed formats: appends (format 5: replaces) the chunk and runs the format's decoder.
    void ParseAlarmBuffer(const std::string& Chunk);
    // Line decoder of the GSM format.
    void ParseGSMLine(const std::string& Line);

    // Steps of the cyclic service that the dialogues fill in.
    // The modem's work of a tick (GSM, open): the alive probe, then the
    // set-up and the poll of the SIM, each a step of the dialogue in turns
    // after the one before; nothing while the dialogue of an earlier tick
    // is still under way.
    void GSMAliveProbe(int32_t TimerInterval);
    void GSMSetupAndPoll(int32_t TimerInterval);
    void GSMPoll(int32_t TimerInterval);
    // m_GSMUndeletedMessages from and to the data folder.
    void ReadUndeletedSms();
    void KeepUndeletedSms() const;
    void CheckForDropFile();                       // step 7 (formats 8 and 12)
    void NameDropFileNote();                       // at the port's creation, before the stored alarms load
    // One line of a drop file to the intake; false: its alarm was refused
    // (the line is read again).
    bool HandOnDropFileLine(const std::string& Line);
    bool ReadDropFileLines(DropFileReading& Reading, SliceBudget& Budget);  // lines of the drop file read; true at its end
    // Drops a running HTTP request of the port (ClosePort of an HTTP port).
    void CancelHTTPRequest();
    // The queue positions from the port's journal (when the port is made).
    void ReadHTTPQueuePositions();
    // Notes in the journal how each account's position and records taken
    // have changed since the last note: one write for the turn, nothing
    // when nothing changed. The journal is written whole again once it
    // holds far more than the positions.
    void NoteHTTPQueuePositions();
    // The journal holds every account's position and records taken. While
    // it does not (it cannot be written), the port takes no record more and
    // asks its queue nothing: a stop or a kill then repeats at most the
    // records of the turn whose note failed.
    bool HTTPQueueNoted() const;

    // Pieces of the receive path.
    // Decodes what the port has received, a turn of the event loop at a
    // time: at each turn the records a decoder finds are handed on until
    // the turn's share of time is used, and the rest waits for the next
    // turn. Input is read from the control only as the decoding gets to it:
    // TCP data waits in the socket (the sender feels it), serial data in the
    // line's buffer; UDP datagrams are taken at once. Called by the receive
    // events; the first turn runs at once.
    void ReceiveInTurns();
    // Input is waiting or being decoded.
    bool ReceivingInTurns() const;
    // A connection of the port ends (its peer closed or reset it, a newer
    // one took the port over, the port closed). Every record decoded so far
    // has had its answer on it. Where every record of the format is
    // answered, what it sent and was not decoded could only be answered on
    // another connection, or not at all: it is dropped, and the sender
    // sends it again (ports/ConnectionRouting.h). Otherwise the connection is read to the end
    // of what it had delivered (what its socket read ahead and what the
    // system still holds for it), a piece a turn, and decoded as its own
    // before the next connection's text; of it, only what gets no answer is
    // taken (AnswerReachesItsSender).
    void TakeInputOfEndingConnection();
    // An answer to the text being decoded reaches its sender
    // (ConnectionRouting::AnswerReachesItsSender).
    bool AnswerReachesItsSender() const;
    // Drops the text of an ended connection: nothing of it is decoded.
    void DropTextOfEndedConnection();
    // Where the routing's rule drops the decoding buffers' text (an ended
    // connection of a port that answers every record), it goes now.
    void DropTextOfEndedConnectionIfDue();
    // The one check of a TCP connection's end while its text is decoded,
    // asked before each telegram (DecodeTurn::WatchEnd): its peer reset it
    // (or closed its socket, which a write gets a reset for), or an answer
    // to it could not be written. Once seen, the turn ends at once, and the
    // port ends the connection as at its peer's close
    // (EndConnectionAsItsPeerDid): a port that answers every record takes
    // nothing more of it, the others read it to its end as an ended
    // connection's (their answered telegrams not taken). So the records a
    // sender that resets or closes finds stored without their answer are at
    // most those whose answers were on their way, and the one being stored
    // as the end came (a format that answers a turn's records at once: that
    // turn's). A sender that only ends its sending still reads its answers:
    // its text is taken on.
    bool ConnectionEndSeen();
    void EndConnectionAsItsPeerDid();
    // The other check before each telegram: the sender of the connection
    // (or serial line) whose text is decoded has AnswerPace::AnswersAhead
    // answers it has not taken (ports/AnswerPace.h). Once so, the turn ends
    // and the port's turns wait until it takes them.
    bool AnswersAwaited();
    // Who sends on the port's connection, as the log names it.
    std::string senderName();
    // The decoding buffers start empty for a new connection, once what the
    // last one brought is decoded.
    void ClearReceiveBuffers();
    // The stop: what a port with records that get no answer has received and
    // not yet decoded (an ended connection's to its end) is kept in
    // Data/<port name>.Received, and decoded first after the next start
    // (ReadKeptInput), as the text of a connection that has ended. Where
    // every record is answered, the sender sends again what it got no
    // answer for.
    void KeepUndecodedInput();
    void ReadKeptInput();
    // The port keeps what it reads: its records get no answer (text lines,
    // a modem's lines, Googol), and it reads a serial line or a socket.
    // What it has read and not decoded when the receive path gives the loop
    // back is on disk, in the kept input (Data/<port name>.Received), and
    // decoded from there as a stop's is: a kill loses nothing the port read,
    // only what the system still holds for it (a connection's receive
    // buffer of KeptConnectionSystemBuffer, a datagram socket's of
    // SocketControl::UdpReceiveBufferSize). A turn that decodes all it
    // read writes nothing.
    bool KeepsWhatItReads() const;
    // What the system holds of each connection of such a port, at most (its
    // receive buffer; the system may double it for its own bookkeeping);
    // its connections read one receive buffer ahead of the decoding.
    static constexpr int32_t KeptConnectionSystemBuffer = int32_t(32) << 10;
    // How far such a port reads a connection or a serial line ahead of its
    // decoding (into the kept input): the rest waits in the system, which
    // slows the sender down.
    static constexpr size_t KeptReadAhead = size_t(1) << 20;
    // A socket control of the port's connections gets those buffers (a port
    // that does not keep what it reads: the control's own).
    void SetReceiveBuffersOf(SocketControl& Control) const;
    // The receive path gives the loop back: what was read and not decoded
    // goes on the kept input (made when there is none). On a disk that takes
    // no more it waits in memory as before (bounded as ever), and the
    // control is read only as the decoding goes on. True when what it kept
    // is to be played back by the receive turns.
    bool KeepWhatWasRead();
    // A new kept input of what waits, before anything of it is decoded: the
    // decoder's unfinished texts, the pieces taken, and (Running) what the
    // control has read; Running, it is played back from now on, the decoder
    // emptied (what it held comes back first). False, with nothing changed,
    // when it could not be written.
    bool StartKeepingInput(bool Running);
    // What waits in memory (and, Running, what the control has read, up to
    // KeptReadAhead waiting in all) goes after the kept input's end: the
    // records appended; -1 when they could not be written (they wait in
    // memory, in order).
    int AppendWaitingInput(bool Running);
    // The next piece of the kept input, what came since appended to it
    // first once the play-back has reached its end (false: none).
    bool TakeNextKeptPiece(ReceivedPiece& Piece);
    // The piece was handed on before this run made its kept input (it held
    // the decoders' unfinished text then): what saw it then (a modem answer
    // collected) does not see it again.
    bool HandedBefore(const ReceivedPiece& Piece) const;
    // The bytes this run put in the kept input that wait to be decoded.
    size_t KeptInputWaiting() const;
    // Up to Most bytes the port's serial line or connection has read.
    std::string ReadFromControl(size_t Most);
    // The kept input is played back once arrivals are no longer held (the
    // stored alarms are whole and what came during their load presented):
    // the start calls it then.
    void PlayKeptInput();
    // The next piece of the kept input, read from its file (false: none now).
    bool TakeKeptPiece(ReceivedPiece& Piece);
    // A piece of the kept input goes into the decoding buffer, which was
    // Empty before it.
    void KeptPieceHanded(const ReceivedPiece& Piece, bool Empty);
    // A line (or text telegram) is decoded by Decode; one of the kept input
    // is noted first, and each further alarm it makes as it is presented
    // (ports/KeptInput.h). One presented before a kill is passed over, and
    // so are the alarms a line presented before a kill fell in it.
    void DecodeKeptLine(const std::function<void()>& Decode);
    // The kept input is read and decoded: the file goes.
    void KeptInputDone();
    // The ended connections still to be read are read to their ends now
    // (their pieces take their places) and close.
    void ReadEndedConnectionsNow();
    // What the ended connections of a TCP listening port still have to
    // deliver (read ahead by their sockets or held by the system), each
    // counted as at least EndedConnectionLeast (its socket and the system's
    // buffers cost that much however little it sent), with what was taken
    // from them and waits to be decoded (not what a stop kept).
    size_t EndedConnectionBytes() const;
    static constexpr size_t EndedConnectionLeast = size_t(256) << 10;
    // What the ended connections of a port, and of all ports of the station,
    // may have waiting before the port takes no newer connection (its
    // listener is held: the sender's connect waits in the system's queue,
    // and past its length is refused) until what waits is read. Nothing
    // delivered is lost, and the station's memory stays bounded however many
    // senders take a port over and leave their connections unread.
    static constexpr size_t EndedConnectionsPortLimit = size_t(16) << 20;
    static constexpr size_t EndedConnectionsStationLimit = size_t(64) << 20;
    // Holds the port's listener while the limits are reached and its own
    // ended connections wait, and lets it go once they are read.
    void PaceNewConnections();
    bool m_NewConnectionsHeld = false;
    bool ReceiveSlice(SliceBudget& Budget);
    bool POP3ReceiveSlice(SliceBudget& Budget);
    // One piece of the mail box's answers: its lines, in order.
    void POP3TakeLines(const std::string& Data);
    bool receiveTurn(const DecodeTurn& Turn);
    bool m_InReceiveTurn = false;
    bool TakeReceivedPiece(ReceivedPiece& Piece);
    void TakeDatagrams();
    // A datagram port: the decoder's buffer takes the unfinished text of
    // Sender, and the text it held waits as the rest of its own sender.
    void TurnToSender(const std::string& Sender);
    // The decoder's unfinished text, and the same emptied or set.
    std::string UnfinishedText() const;
    void SetUnfinishedText(std::string_view Text);
    void HandOnPiece(const ReceivedPiece& Piece);
    // Where in Bytes the port's decoder could begin a record afresh: at its
    // frame's start byte, or past the end of the record the bytes begin in
    // (npos: nowhere in them).
    size_t RecordStartIn(std::string_view Bytes) const;
    // A framed decoder goes on with what it left in m_AlarmBuffer.
    void RunFramedDecoder(const std::string& Chunk);
    void SplitReceivedLines();  // line formats: hands complete lines on
    // Text that has grown past ReceiveLimit is dropped and its memory given
    // back, with a category-1 line in the system log naming the port (a
    // line outside input causes, bounded as all are). True when it was
    // dropped.
    bool DropWhenOverLimit(DecodeBuffer& Text);
    bool DropWhenOverLimit(std::string& Text);
    // The category-1 line itself (the port's name and description, then
    // What).
    void ReportOverLimit(const std::string& What);
    // Purge moment of the receive-buffer purge on the monotonic clock.
    void PurgeSilentBuffer();
};

// The first port of PortCollection with that control element; nullptr when none.
cPort* FindPortByCommObject(int16_t Index, int16_t PortType);

// Language text of the log line for a UDP datagram refused because its sender
// is not the port's remote host.
constexpr int32_t TextUdpSenderRefused = 3601;

// Tests of the receive path: while set, ParseAlarmBuffer hands the port to
// this function instead of the format's decoder (after it has appended the
// chunk to m_AlarmBuffer). An empty function removes it.
void SetFramedDecoderForTests(std::function<void(cPort&, const std::string& Chunk)> decoder);

// Tests of the receive turns: every port's turns get this share (the first
// turn FirstTurnItems records, each turn TurnMs of time; 1 and 0 make every
// turn one record). 0 and 0 restore the share of the program.
void SetReceiveTurnShareForTests(int FirstTurnItems, int TurnMs);
// The share of one turn of a port's input (as the tests may have set it).
SliceBudget ReceiveTurnBudget();
// Gives a job of a port's input that share.
void GiveReceiveTurnShare(SlicedJob& Job);

} // namespace orvane
