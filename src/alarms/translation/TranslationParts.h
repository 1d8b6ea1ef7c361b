#pragma once
// What the files of a translation share among themselves: the records of an
// .IDCode file and the reading of both files (TranslationRecords.cpp), the
// lookups let go (cTranslate.cpp), and a staged reading put in place
// (TranslationStaging.cpp, for TranslationLoading.cpp).
#include "alarms/translation/cTranslate.h"

#include <string>
#include <string_view>

namespace orvane::translation {

// Key of the object a record describes: its ID code and originator.
std::string RecordKey(std::string_view id, std::string_view originator);

// One record of an .IDCode file: the object it names and its fields.
struct IdCodeRecord {
    std::string id;
    std::string originator;
    std::string name;
    std::string aliveTest1;
    std::string map;
    std::string exportCode;
    std::string exportProtocol;
    std::string customer;
    bool matchAccept = true;
    bool matchAlive = false;
    std::string resetId;
    std::string aliveTest2;
};

// The lines of an .IDCode file in order: the first header line of each
// kind goes into the header fields of a translation, every other line that
// is no comment is a record.
struct IdCodeLineReader {
    bool formatSeen = false;
    bool paddingSeen = false;
    bool zeroTrimSeen = false;

    // True when the line is a record (then in r).
    bool Read(std::string_view raw, cTranslate& header, IdCodeRecord& r);
};

// The record's fields into the object; true when its alive-test state may
// have moved with a changed setting.
bool ApplyRecord(cIDCode& o, const IdCodeRecord& r, double now);
// Applying the record would change nothing of the object.
bool HoldsRecord(const cIDCode& o, const IdCodeRecord& r);

// A whole .IDCode file into the translation: objects it names that are not
// loaded are added, the loaded ones take their records.
void ReadIdCodeFile(cTranslate& t, const std::string& text, double now);
void ReadTypeCodeFile(cTranslate& t, const std::string& text);
// Modification time of a file as a day count; false when it cannot be read.
bool FileTime(const std::string& path, double& out);

// The lookups are let go a slice at a time, and left empty.
void ReleaseIndex(cTranslate::ObjectIndex& index);

// Puts the staged reading offered for Name in place in the translation;
// false when none was offered or it no longer fits (then the translation's
// objects are marked, to be read as usual).
bool AdoptOfferedStaging(cTranslate& t, const std::string& Name, bool FirstLoad);

} // namespace orvane::translation
