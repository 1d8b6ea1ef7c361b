#pragma once
// One alarm or event: the record every list, log, printout, forwarding link
// and station-network message is made from. Fields are public on purpose:
// the intake, the lists and the network code read and write them directly.
// The fields the alarm collection's index files alarms under are
// AlarmKeyText / AlarmKeyNumber (alarms/AlarmKeyFields.h): they read and
// assign like their std::string / number, and each write re-files the alarm
// in the index (alarms/store/AlarmIndex.h).

#include "alarms/AlarmKeyFields.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Values of cAlarm::m_Status.
enum AlarmStatus : int16_t {
    Deleted = -1,                  // archived or removed; never shown
    New = 0,                       // unhandled
    Commented = 1,                 // comment saved on a new alarm
    WaitingForReset = 2,           // waits for its reset event
    WaitingForResetCommented = 3,  // comment saved while waiting for reset
    Reset = 4,                     // no longer waits; still unacknowledged
    Closed = 5                     // acknowledged / closed
};

// Station-protocol message types used when a server passes an alarm on.
constexpr int16_t NEWEVENT = 8;
constexpr int16_t OLDEVENT = 7;

class cAlarm {
public:
    cAlarm() = default;
    // A copy is an alarm of its own, in no collection.
    cAlarm(const cAlarm& other) : cAlarm() { *this = other; }
    cAlarm(cAlarm&& other) : cAlarm() { *this = std::move(other); }
    // Assigning keeps this alarm's place in its collection and re-files it
    // under the new key fields.
    cAlarm& operator=(const cAlarm&) = default;
    cAlarm& operator=(cAlarm&&) = default;

    AlarmKeyNumber<int32_t> m_FilePointer{this, 0};  // number n of Data/Events/A<7 digits>.eve
    bool m_IsStored = false;              // true once WriteToDisk wrote the record
    AlarmKeyNumber<int16_t> m_Status{this, 0};  // AlarmStatus
    int16_t m_Repeated = 0;               // -1 when repeating an active alarm
    AlarmKeyNumber<int16_t> m_SentToNimbus{this, 0};  // -1 once passed to the paging link
    double m_TimeStamp = 0;               // time of the event
    double m_AckedTime = 0;               // time of closing / reset; 0 = unset
    double m_ArrivedTime = 0;             // station time at intake
    double m_RepeatedCompareTime = 0;     // working time of repeat detection
    std::string m_AlarmCodeToStore;
    std::string m_AlarmCode;
    std::string m_ExtraText;
    AlarmKeyText m_ProtocolType{this};
    AlarmKeyText m_TranslatedPrio{this};  // "-1" = log only
    std::string m_TranslatedTypeCode;
    std::string m_TranslatedIDCode;
    std::string m_TranslatedMapName;
    AlarmKeyText m_TranslationFile{this};
    AlarmKeyText m_ResetTypeCode{this};
    std::string m_Prio;
    AlarmKeyText m_TypeCode{this};
    AlarmKeyText m_IdCode{this};
    std::string m_SIAStatus;
    AlarmKeyText m_SIAAddress{this};
    std::string m_SIAModifier;
    std::string m_SmallComment;
    std::string m_Originator;
    std::string m_User = "   ";          // operator initials, three characters
    std::string m_PortDescription;
    std::string m_Customer;
    std::string m_LineCardNumber;
    int32_t m_AlarmId = 0;                // running alarm number
    AlarmKeyText m_ResetIdCode{this};
    std::string m_ObjectInformation;
    std::string m_RawAlarmCode;
    std::string m_URL;
    // Key of the alarm's row in its alarm list ("K" & m_FilePointer while
    // shown); empty while the alarm has no row. The list owns the row.
    std::string m_ListItem;
    int16_t m_TranslationNumberToUse = 0; // translation kind of the event
    bool m_IsAConfirmationSMS = false;
    AlarmKeyText m_SIADataCode{this};
    bool m_TranslationIsOk = false;
    bool m_MessageIsFollowedBySpeech = false;
    int16_t m_ZeroTrim = 0;

    // The indexes this alarm is filed in (not a field of the record).
    AlarmCollectionLinks m_CollectionLinks;

    // Where the alarm's files stand while it waits for them (working state,
    // not a field of the record; alarms/store/EventStore.h).
    struct FileState {
        bool numberClaimed = false;      // m_FilePointer was given when the event was held: stored under it
        bool held = false;            // a reset event held for its alarm (UnAssociatedResetEvents)
        bool heldFileOnDisk = false;  // its held-event file (HeldEventFilePath) is written
        bool toBeWritten = false;     // its file (while held: its held-event file) is still to be written
        // A change made while its file was still to be written could not be
        // written: what it was held with (in the reserve for a full disk) no
        // longer tells it as it stands.
        bool changedWhileHeld = false;
    } m_Files;

    // Reads the leading Long and the record that starts at the 1-based
    // position filePointer of the file's bytes. Sets m_FilePointer to
    // filePointer, trims the small comment and returns the leading Long.
    // Returns 0 and leaves the fields unchanged when the bytes end before
    // the record is complete.
    int32_t ReadFromDisk(std::string_view fileBytes, int32_t filePointer);

    // Stores the alarm after a change: sends it on (client / server) and
    // rewrites or deletes its file. Returns false when the file could not
    // be written, or on a client when the change could not be sent to the
    // server. NEWEVENT stores a new alarm under a file number just found
    // unused (NewEventFilePointer); a server sends it to its clients only
    // once the file is written. These writes take the store's file numbers:
    // the store defines them (alarms/store/AlarmFileWrites.cpp), and only
    // the store and the rooms above it call them.
    // A new alarm's file bytes made already (AlarmFileBytes, as the alarm
    // stands) are given as NewFileBytes, so they are not made again.
    bool UpdateToDisk(int16_t NetWorkEventType, std::string_view NewFileBytes = {});
    // Writes the alarm's file whole as the alarm stands now, for this station
    // alone: no client station is sent it (they have it already). For an
    // alarm held to be written, and for a correction of a new alarm's file.
    bool WriteItsFile();

    // Appends the alarm's archive line to Data/Archive.TXT (not on a client).
    bool ArchiveToFile();

    // Writes the leading Long and the record into fileBytes from its first
    // byte (bytes after the record are kept), sets m_IsStored and returns
    // the value stored in the leading Long (5 + record bytes - filePointer).
    int32_t WriteToDisk(std::string& fileBytes, int32_t filePointer);

private:
    // Writes a new alarm file; a name found taken makes the alarm take
    // another number (the other file stays).
    bool writeNewFile(std::string_view bytes);
    // Its alarm file is written (or, deleted, needs none): it waits for no
    // file any longer, and a held-event file of it (under the number it was
    // held with) is removed.
    void hasItsFile(int32_t heldUnder);
};

// The most of a text an alarm keeps: its file carries a text with a 2-byte
// length that a reader takes as signed, and the alarm holds in memory (and
// so in every line and list row made from it) what its file holds, however
// much a sender sent.
constexpr size_t MaxAlarmText = 32767;
// The start of Text an alarm keeps.
inline std::string_view AlarmTextCut(std::string_view Text) { return Text.substr(0, MaxAlarmText); }
// What an alarm keeps of TrimSpaces(Head + " " + Tail), made from the kept
// start alone: a sender's text of a megabyte is not copied whole to be cut.
std::string CutTrimmedJoin(std::string_view Head, std::string_view Tail);
// Cuts every text of the alarm to what it keeps, giving back the memory of
// what goes.
void CutAlarmTexts(cAlarm& Alarm);

// The user field of an alarm an operator changed: the operator's initials
// cut or filled with blanks to three characters.
std::string AlarmUserField(std::string_view Initials);

// Several alarms leaving the station at once, in the order given (null
// entries are skipped): StoreDeletedAlarms does for each deleted alarm what
// UpdateToDisk does (a server sends each to its clients, in order), but for
// deleting their files: it returns their paths, in order, and the caller
// deletes them. The store defines it with UpdateToDisk.
std::vector<std::string> StoreDeletedAlarms(const std::vector<std::shared_ptr<cAlarm>>& alarms);

} // namespace orvane
