#pragma once
// The event intake: every decoder, dialogue, supervision and simulation hands
// each received event to AppendAlarm, which turns it into an alarm (or holds
// an unmatched reset event) and processes it to its end before it returns. It
// never fails to the caller and changes none of its arguments.
//
// The 22 arguments travel in one record, fields in the intake's order:
//   1 AlarmTime, 2 ProtocolType, 3 DefaultPrio, 4 DefaultType,
//   5 DefaultAlarmCode, 6 ExtraText, 7 Originator, 8 ObjectID, 9 PortObject,
//   10 TranslationNumberToUse, 11 SpecificTranslationToUse, 12 LineCardNumber,
//   13 MessageIsFollowedBySpeech, 14 IsAConfirmationSMS, 15 XMLDocument,
//   16 ForcedTypeCode, 17 SIAModifier, 18 RawAlarmCode, 19 SIABlockType,
//   20 SIAPrefixText, 21 SIASuffixText, 22 URL.

#include "alarms/EventCircumstances.h"
#include "platform/OleDate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {

class IntakePort;
class cTranslate;

struct AppendAlarmArgs {
    VbDate AlarmTime = 0;            // when the event happened
    std::string ProtocolType;        // "Orvane" marks the station's own events
    int16_t DefaultPrio = -1;        // >= 0 taken as priority before translation; < 0 = default
    int16_t DefaultType = -1;        // >= 0 taken as type before translation; < 0 = default
    std::string DefaultAlarmCode;    // event code the translation takes ID and type code from
    std::string ExtraText;           // text shown with the alarm
    std::string Originator;          // caller id or sender
    std::string ObjectID;            // the object's ID code where the caller knows it
    IntakePort* PortObject = nullptr;  // the receiving port; nullptr = no port
    int16_t TranslationNumberToUse = 0;  // TranslationProtocol kind 0..40
    std::shared_ptr<cTranslate> SpecificTranslationToUse;  // searched instead of the port's list
    std::string LineCardNumber;
    bool MessageIsFollowedBySpeech = false;
    bool IsAConfirmationSMS = false;
    std::string XMLDocument;         // whole XML message (kinds 33, 34, 40), else ""
    std::string ForcedTypeCode;
    std::string SIAModifier;
    std::string RawAlarmCode;        // the received text as it came
    std::string SIABlockType;
    std::string SIAPrefixText;
    std::string SIASuffixText;
    std::string URL;
    // Its source keeps what it is not told it gave (a receiver answered
    // negatively, a mail not deleted) and gives it again: an alarm of it that
    // cannot be stored is refused rather than held, and the intake's answer
    // says so. What the event sets off is never refused.
    bool MayBeRefused = false;
};

// The intake's answer: the event was kept (stored, held to be written,
// noted, or not this station's to write), or refused (it may be, and could
// not be stored): its source must tell its sender, which gives it again.
enum class IntakeAnswer { Kept, Refused };

// The event as it comes: arrived now, and refused when it cannot be stored
// where it says it may be (AppendAlarmArgs::MayBeRefused).
IntakeAnswer AppendAlarm(const AppendAlarmArgs& args);
// The event in the circumstances the caller knows.
IntakeAnswer AppendAlarm(const AppendAlarmArgs& args, const EventCircumstances& circumstances);
// The processing of an event that goes on to be presented now: neither
// noted (alarms/intake/ArrivalNote.h) nor handed to a test's hook. The note's
// play-back presents the noted events through it.
IntakeAnswer ProcessEvent(const AppendAlarmArgs& args, const EventCircumstances& circumstances);

// The texts of an event cut to what the intake can make of them: presenting
// the cut event gives the alarm the whole one gives (every field, list row
// and line alike), since the alarm keeps MaxAlarmText characters of each text
// (alarms/cAlarm.h) and the intake reads a code no further than a
// translation's positions reach. Texts no longer than that stay as they are;
// the XML document and the SIA modifiers, which the intake takes apart
// rather than keeps, stay whole. Alone the comparison of a text longer than
// the alarm keeps with one of the station's own files just as long could
// tell the two apart.
void CutArrivalTexts(AppendAlarmArgs& Args);

// Tests of the event sources: while a hook is set, AppendAlarm hands every
// event to it and does nothing else, answering Kept. An empty function
// removes the hook.
void SetAppendAlarmHookForTests(std::function<void(const AppendAlarmArgs&)> hook);
// The same with the intake's answer given by the hook.
void SetAnsweringAppendAlarmHookForTests(std::function<IntakeAnswer(const AppendAlarmArgs&)> hook);
// The hook that is set, or an empty function. AppendAlarm calls it first.
const std::function<IntakeAnswer(const AppendAlarmArgs&)>& AppendAlarmHookForTests();

// The code a translation cuts back into idCode and typeCode: 80 blanks with
// both written at the translation's positions, trailing blanks removed and
// the remaining blanks turned to "0".
std::string GeneratedAlarmCode(std::string_view IdCode, std::string_view TypeCode,
                               int16_t IdStart, int16_t IdLength, int16_t TypeStart,
                               int16_t TypeLength);

} // namespace orvane
