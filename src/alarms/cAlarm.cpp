/*
 * Converts alarms to bytes and text and reads them back. One record layout serves the event files
 * and, with a few extra values appended, the held events; a 4-byte lead in front tells where the
 * record ends. Writing and reading must agree on field order and types, since the record carries
 * no field names. Readers fill a temporary alarm and hand it over only when all of it could be
 * read. The rest builds file names and paths, limits text lengths, writes the archive line and
 * passes key changes on to the collections that hold an alarm.
 */
#include "alarms/cAlarm.h"

#include "alarms/AlarmFiles.h"
#include "alarms/Templates.h"
#include "alarms/TextTrim.h"
#include "foundation/Station.h"
#include "platform/OneLine.h"
#include "platform/files/AppendWholeLines.h"
#include "platform/files/OpenFileAppends.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/RecordCodec.h"
#include "platform/VbValue.h"

namespace orvane {

namespace {

// The alarm file's texts: a 2-byte length, cut to what an alarm keeps.
void PutText(RecordWriter& out, std::string_view s) { out.PutText16(AlarmTextCut(s)); }

// resize alone would keep the large buffer, so shrink_to_fit asks for the memory back.
void cutText(std::string& text)
{
    if (text.size() > MaxAlarmText) {
        text.resize(MaxAlarmText);
        text.shrink_to_fit();
    }
}

// A key text is replaced as a whole instead of being resized in place. The cut text becomes a
// string of its own first, so the assignment does not read from the text it replaces.
void cutText(AlarmKeyText& text)
{
    if (text.str().size() > MaxAlarmText)
        text = std::string(AlarmTextCut(text.str()));
}

} // namespace

// Gives the same text as joining Head, a space and Tail, trimming spaces at both ends and then
// cutting to MaxAlarmText, but without building the long join. Head "  AB" and Tail "C " have
// tailAt 5, begin 2 and end 6, which gives "AB C". The cut comes after the trim, so a cut text may
// end in a space.
std::string CutTrimmedJoin(std::string_view Head, std::string_view Tail)
{
    constexpr size_t npos = std::string_view::npos;
    // Positions run over Head, the space and Tail as one text: the first
    // character that is no space, and the end of the last.
    const size_t tailAt = Head.size() + 1;
    const size_t firstInHead = Head.find_first_not_of(' ');
    const size_t firstInTail = Tail.find_first_not_of(' ');
    if (firstInHead == npos && firstInTail == npos)
        return {};
    const size_t begin = firstInHead != npos ? firstInHead : tailAt + firstInTail;
    const size_t lastInTail = Tail.find_last_not_of(' ');
    // With a blank Tail the end falls inside Head, so neither the joining space nor any of Tail is
    // copied below.
    const size_t end = lastInTail != npos ? tailAt + lastInTail + 1 : Head.find_last_not_of(' ') + 1;
    const size_t keptEnd = std::min(end, begin + MaxAlarmText);
    std::string kept;
    kept.reserve(keptEnd - begin);
    if (begin < Head.size()) {
        kept.append(Head.substr(begin, std::min(keptEnd, Head.size()) - begin));
        if (keptEnd > Head.size())
            kept += ' ';
    }
    if (keptEnd > tailAt) {
        // from is above 0 only when Head is blank and Tail starts with spaces: Head "  " and Tail
        // " X" give tailAt 3, begin 4 and from 1, so just "X" is kept.
        const size_t from = begin > tailAt ? begin - tailAt : 0;
        kept.append(Tail.substr(from, keptEnd - tailAt - from));
    }
    return kept;
}

// Two loops, because plain texts and key texts are different types with their own cutText. A new
// text member has to be added to the list of its type to be limited.
void CutAlarmTexts(cAlarm& a)
{
    for (std::string* text :
         {&a.m_AlarmCodeToStore, &a.m_AlarmCode, &a.m_ExtraText, &a.m_TranslatedTypeCode, &a.m_TranslatedIDCode,
          &a.m_TranslatedMapName, &a.m_Prio, &a.m_SIAStatus, &a.m_SIAModifier, &a.m_SmallComment, &a.m_Originator,
          &a.m_User, &a.m_PortDescription, &a.m_Customer, &a.m_LineCardNumber, &a.m_ObjectInformation,
          &a.m_RawAlarmCode, &a.m_URL})
        cutText(*text);
    for (AlarmKeyText* text : {&a.m_ProtocolType, &a.m_TranslatedPrio, &a.m_TranslationFile, &a.m_ResetTypeCode,
                               &a.m_TypeCode, &a.m_IdCode, &a.m_SIAAddress, &a.m_ResetIdCode, &a.m_SIADataCode})
        cutText(*text);
}

std::string EventFileName(int32_t filePointer)
{
    // Digits are filled in from the right, starting at position 7: 123 gives "A0000123.eve", and 0
    // leaves the pattern as it is.
    if (filePointer >= 0 && filePointer <= 9999999) {
        std::string name = "A0000000.eve";
        for (int i = 7, n = filePointer; n > 0; --i, n /= 10)
            name[size_t(i)] = char('0' + n % 10);
        return name;
    }
    // Outside that range the last seven characters count, so 12345678 gives "A2345678.eve". The
    // zeros in front guarantee at least seven characters, without which the substr start would
    // wrap around.
    const std::string digits = "0000000" + Str(filePointer);
    return "A" + digits.substr(digits.size() - 7) + ".eve";
}

// The length and the seven digits at positions 1 to 7 decide. Seven digits reach at most 9999999,
// so v cannot overflow, and filePointer stays untouched when false is returned.
bool EventFileNumberOf(const std::string& name, int32_t& filePointer)
{
    if (name.size() != 12)
        return false;
    int32_t v = 0;
    for (size_t i = 1; i <= 7; ++i) {
        const char c = name[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    filePointer = v;
    return true;
}

std::string EventFilePath(int32_t filePointer)
{
    const std::string& data = station().DataPath;
    std::string path;
    path.reserve(data.size() + 24);
    path += data;
    path += EventFolderInDataFolder;
    path += '/';
    path += EventFileName(filePointer);
    return path;
}

std::string ArchiveFilePath() { return station().DataPath + "Data/Archive.TXT"; }

// A held event has the same file name as the event file of that number; only the folder tells them
// apart.
std::string HeldEventFilePath(int32_t filePointer)
{
    return station().DataPath + "Data/HeldResetEvents/" + EventFileName(filePointer);
}

std::string EncodeHeldEvent(const cAlarm& alarm)
{
    std::string bytes;
    AppendHeldEvent(bytes, alarm, AlarmFileBytes(alarm));
    return bytes;
}

// Appends the alarm file's bytes and then values the alarm file does not hold. fileBytes must
// start with the lead of AlarmFileBytes, as DecodeHeldEvent finds the extra values through it, and
// must not point into bytes, which may be reallocated here.
void AppendHeldEvent(std::string& bytes, const cAlarm& alarm, std::string_view fileBytes)
{
    // The 12 is five 2-byte numbers plus the 2-byte length of the data code.
    bytes.reserve(bytes.size() + fileBytes.size() + 12 + alarm.m_SIADataCode.str().size());
    bytes.append(fileBytes);
    RecordWriter out(bytes);
    out.PutI16(alarm.m_TranslationNumberToUse);
    PutText(out, alarm.m_SIADataCode);
    out.PutI16(alarm.m_TranslationIsOk ? -1 : 0);
    out.PutI16(alarm.m_MessageIsFollowedBySpeech ? -1 : 0);
    out.PutI16(alarm.m_IsAConfirmationSMS ? -1 : 0);
    out.PutI16(alarm.m_ZeroTrim);
}

bool DecodeHeldEvent(std::string_view bytes, cAlarm& alarm)
{
    cAlarm read;
    // The leading Long of an alarm file is 5 + the record's length: the
    // record ends, and the rest begins, one byte before that offset.
    const int32_t lead = read.ReadFromDisk(bytes, 1);
    // Zero means the record was cut short. A negative lead is refused too, as it would become a
    // huge offset below.
    if (lead <= 0)
        return false;
    // For a record of 200 bytes the file part has 204 bytes and the lead is 205, so the extra
    // values start at offset 204.
    RecordReader in(bytes, size_t(lead) - 1);
    const int16_t kind = in.I16();
    const std::string_view dataCode = in.Text16();
    const bool translated = in.I16() != 0;
    const bool speech = in.I16() != 0;
    const bool confirmation = in.I16() != 0;
    const int16_t zeroTrim = in.I16();
    // One check covers all the reads above, which follow the order of AppendHeldEvent. Until it
    // passes, alarm is unchanged.
    if (!in.Ok())
        return false;
    read.m_TranslationNumberToUse = kind;
    read.m_SIADataCode = dataCode;
    read.m_TranslationIsOk = translated;
    read.m_MessageIsFollowedBySpeech = speech;
    read.m_IsAConfirmationSMS = confirmation;
    read.m_ZeroTrim = zeroTrim;
    alarm = std::move(read);
    return true;
}

namespace {

// Appends the record of EncodeEventRecord to r.
void appendEventRecord(std::string& r, const cAlarm& a, int16_t smallCommentSize)
{
    r.reserve(r.size() + 160 + a.m_AlarmCodeToStore.size() + a.m_AlarmCode.size() + a.m_ExtraText.size()
              + a.m_RawAlarmCode.size() + a.m_ObjectInformation.size());
    RecordWriter out(r);
    // This order is the file format. ReadFromDisk has to read the same fields with the same types,
    // and a field added on one side only shifts everything after it.
    out.PutI16(a.m_Status);
    out.PutI16(a.m_Repeated);
    out.PutDouble(a.m_TimeStamp);
    out.PutDouble(a.m_AckedTime);
    out.PutDouble(a.m_ArrivedTime);
    PutText(out, a.m_AlarmCodeToStore);
    PutText(out, a.m_AlarmCode);
    PutText(out, a.m_ExtraText);
    PutText(out, a.m_TranslatedPrio);
    PutText(out, a.m_TranslatedTypeCode);
    PutText(out, a.m_TranslatedIDCode);
    PutText(out, a.m_TranslatedMapName);
    PutText(out, a.m_TranslationFile);
    PutText(out, a.m_ResetTypeCode);
    PutText(out, a.m_Prio);
    PutText(out, a.m_TypeCode);
    PutText(out, a.m_IdCode);
    PutText(out, a.m_ProtocolType);
    PutText(out, a.m_SIAStatus);
    PutText(out, a.m_SIAAddress);
    PutText(out, a.m_SIAModifier);
    PutText(out, a.m_User);
    out.PutI16(a.m_SentToNimbus);
    {
        // The comment takes a fixed width: with 10, "OK" is stored with eight spaces behind it,
        // and longer comments are cut. A width of 0 or less stores an empty text. ReadFromDisk
        // trims the padding off again.
        const size_t width = smallCommentSize > 0 ? size_t(smallCommentSize) : 0;
        std::string comment = a.m_SmallComment.substr(0, width);
        comment.resize(width, ' ');
        PutText(out, comment);
    }
    PutText(out, a.m_Originator);
    PutText(out, a.m_PortDescription);
    PutText(out, a.m_Customer);
    PutText(out, a.m_LineCardNumber);
    PutText(out, a.m_ResetIdCode);
    out.PutI32(a.m_AlarmId);
    PutText(out, a.m_ObjectInformation);
    PutText(out, a.m_RawAlarmCode);
    PutText(out, a.m_URL);
}

} // namespace

std::string EncodeEventRecord(const cAlarm& a, int16_t smallCommentSize)
{
    std::string r;
    appendEventRecord(r, a, smallCommentSize);
    return r;
}

// Four placeholder bytes hold the lead's place until the record's length is known. The lead is the
// 1-based position just after the record: 200 record bytes make 204 in all and a lead of 205.
std::string AlarmFileBytes(const cAlarm& a)
{
    std::string bytes(4, '\0');
    appendEventRecord(bytes, a, station().SmallCommentSize);
    std::string lead;
    RecordWriter(lead).PutI32(int32_t(bytes.size() + 1));
    bytes.replace(0, 4, lead);
    return bytes;
}

// Works on the buffer alone and touches no file. The record goes to the start of fileBytes
// whatever filePointer is; filePointer only lowers the lead, which is also the return value.
int32_t cAlarm::WriteToDisk(std::string& fileBytes, int32_t filePointer)
{
    // Shortcut for a fresh buffer, with the same bytes and result as the general path below at
    // filePointer 0.
    if (fileBytes.empty() && filePointer == 0) {
        fileBytes = AlarmFileBytes(*this);
        m_IsStored = true;
        return int32_t(fileBytes.size() + 1);
    }
    const std::string record = EncodeEventRecord(*this, station().SmallCommentSize);
    const int32_t P = int32_t(5 + record.size());
    std::string head;
    RecordWriter(head).PutI32(P - filePointer);
    head += record;
    // The buffer only grows, so bytes behind a shorter new record stay as they were.
    if (fileBytes.size() < head.size())
        fileBytes.resize(head.size());
    fileBytes.replace(0, head.size(), head);
    m_IsStored = true;
    return P - filePointer;
}

// filePointer is 1-based: 1 reads from the first byte. Returns the lead as stored, or 0 for a
// position below 1 or a record that ends too early.
int32_t cAlarm::ReadFromDisk(std::string_view fileBytes, int32_t filePointer)
{
    if (filePointer < 1)
        return 0;
    RecordReader in(fileBytes, size_t(filePointer - 1));
    const int32_t lead = in.I32();
    cAlarm r;  // read into a copy so a cut record changes nothing
    r.m_Status = in.I16();
    r.m_Repeated = in.I16();
    r.m_TimeStamp = in.Double();
    r.m_AckedTime = in.Double();
    r.m_ArrivedTime = in.Double();
    r.m_AlarmCodeToStore = in.Text16();
    r.m_AlarmCode = in.Text16();
    r.m_ExtraText = in.Text16();
    r.m_TranslatedPrio = in.Text16();
    r.m_TranslatedTypeCode = in.Text16();
    r.m_TranslatedIDCode = in.Text16();
    r.m_TranslatedMapName = in.Text16();
    r.m_TranslationFile = in.Text16();
    r.m_ResetTypeCode = in.Text16();
    r.m_Prio = in.Text16();
    r.m_TypeCode = in.Text16();
    r.m_IdCode = in.Text16();
    r.m_ProtocolType = in.Text16();
    r.m_SIAStatus = in.Text16();
    r.m_SIAAddress = in.Text16();
    r.m_SIAModifier = in.Text16();
    r.m_User = in.Text16();
    r.m_SentToNimbus = in.I16();
    r.m_SmallComment = TrimSpaces(in.Text16());
    r.m_Originator = in.Text16();
    r.m_PortDescription = in.Text16();
    r.m_Customer = in.Text16();
    r.m_LineCardNumber = in.Text16();
    r.m_ResetIdCode = in.Text16();
    r.m_AlarmId = in.I32();
    r.m_ObjectInformation = in.Text16();
    r.m_RawAlarmCode = in.Text16();
    r.m_URL = in.Text16();
    if (!in.Ok())
        return 0;

    // Members are taken over one by one because r holds nothing but the record: assigning it whole
    // would reset members such as m_SIADataCode or m_ZeroTrim, which this method leaves alone. A
    // new record field needs a line here as well as in the reads above.
    m_FilePointer = filePointer;
    m_Status = r.m_Status;
    m_Repeated = r.m_Repeated;
    m_TimeStamp = r.m_TimeStamp;
    m_AckedTime = r.m_AckedTime;
    m_ArrivedTime = r.m_ArrivedTime;
    m_AlarmCodeToStore = std::move(r.m_AlarmCodeToStore);
    m_AlarmCode = std::move(r.m_AlarmCode);
    m_ExtraText = std::move(r.m_ExtraText);
    m_TranslatedPrio = std::move(r.m_TranslatedPrio);
    m_TranslatedTypeCode = std::move(r.m_TranslatedTypeCode);
    m_TranslatedIDCode = std::move(r.m_TranslatedIDCode);
    m_TranslatedMapName = std::move(r.m_TranslatedMapName);
    m_TranslationFile = std::move(r.m_TranslationFile);
    m_ResetTypeCode = std::move(r.m_ResetTypeCode);
    m_Prio = std::move(r.m_Prio);
    m_TypeCode = std::move(r.m_TypeCode);
    m_IdCode = std::move(r.m_IdCode);
    m_ProtocolType = std::move(r.m_ProtocolType);
    m_SIAStatus = std::move(r.m_SIAStatus);
    m_SIAAddress = std::move(r.m_SIAAddress);
    m_SIAModifier = std::move(r.m_SIAModifier);
    m_User = std::move(r.m_User);
    m_SentToNimbus = r.m_SentToNimbus;
    m_SmallComment = std::move(r.m_SmallComment);
    m_Originator = std::move(r.m_Originator);
    m_PortDescription = std::move(r.m_PortDescription);
    m_Customer = std::move(r.m_Customer);
    m_LineCardNumber = std::move(r.m_LineCardNumber);
    m_ResetIdCode = std::move(r.m_ResetIdCode);
    m_AlarmId = r.m_AlarmId;
    m_ObjectInformation = std::move(r.m_ObjectInformation);
    m_RawAlarmCode = std::move(r.m_RawAlarmCode);
    m_URL = std::move(r.m_URL);
    return lead;
}

namespace {
// Has to be set through SetCollectionEntryRefiler before the key of an alarm held by a collection
// changes, since AlarmKeyChanged calls it without a null test. An alarm with no entries never
// reaches the call.
RefileCollectionEntry g_refileEntry = nullptr;
} // namespace

void SetCollectionEntryRefiler(RefileCollectionEntry refile) { g_refileEntry = refile; }

void AlarmKeyChanged(cAlarm& alarm)
{
    for (AlarmCollectionEntry* e : alarm.m_CollectionLinks.m_entries)
        g_refileEntry(*e);
}

// Gives exactly three characters: "AB" becomes "AB ", "ABCD" becomes "ABC", and an empty text
// three spaces.
std::string AlarmUserField(std::string_view Initials)
{
    return (std::string(Initials) + "   ").substr(0, 3);
}

// A configured format replaces the fixed field list entirely. Both forms end in CR LF, added after
// the values were made one line so that it is not blanked itself.
std::string ArchiveLine(const cAlarm& a)
{
    const Station& s = station();
    // A value with a CR or LF (a sender's text, a client's comment) would
    // split the alarm's line in two: every field is one line.
    if (!s.ArchiveLogFileTimeFormat.empty())
        return FormatAlarmLine(s.ArchiveLogFileTimeFormat, s.AlarmLogFileDateFormat, s.AlarmLogFileTimeFormat, a) +
               "\r\n";
    std::string line;
    line.reserve(256);
    auto field = [&line](std::string_view v) {
        // Blanking starts where this value begins, so the part of the line already built is not
        // gone over again.
        const size_t from = line.size();
        line.append(v);
        BlankControlCharacters(line, from);
        line.push_back(';');
    };
    auto date = [](double d) { return FormatVbDate(d, "General Date"); };
    // The order differs from the event record: the protocol type follows the extra text, and the
    // alarm id comes before the reset id code. Keep the two lists apart when adding a field.
    field(Str(a.m_Status));
    field(Str(a.m_Repeated));
    field(date(a.m_TimeStamp));
    field(date(a.m_AckedTime));
    field(date(a.m_ArrivedTime));
    field(a.m_AlarmCodeToStore);
    field(a.m_AlarmCode);
    field(a.m_ExtraText);
    field(a.m_ProtocolType);
    field(a.m_TranslatedPrio);
    field(a.m_TranslatedTypeCode);
    field(a.m_TranslatedIDCode);
    field(a.m_TranslatedMapName);
    field(a.m_TranslationFile);
    field(a.m_ResetTypeCode);
    field(a.m_Prio);
    field(a.m_TypeCode);
    field(a.m_IdCode);
    field(a.m_SIAStatus);
    field(a.m_SIAAddress);
    field(a.m_SIAModifier);
    field(a.m_User);
    field(Str(a.m_SentToNimbus));
    field(a.m_SmallComment);
    field(a.m_Originator);
    field(a.m_PortDescription);
    field(a.m_Customer);
    field(a.m_LineCardNumber);
    field(Str(a.m_AlarmId));
    field(a.m_ResetIdCode);
    field(a.m_ObjectInformation);
    field(a.m_RawAlarmCode);
    field(a.m_URL);
    line += "\r\n";
    return line;
}

// A network client writes nothing and reports success. Elsewhere true means the complete line was
// reported as written, and any other append result gives false.
bool cAlarm::ArchiveToFile()
{
    if (station().IsNetworkClient)
        return true;
    return AppendToOpenFile(ArchiveFilePath(), ArchiveLine(*this)) == AppendResult::Written;
}

} // namespace orvane
