// Temporary bodies so the platform headers link while the real code lands.
#include "platform/Cp1252.h"
#include "platform/FileIo.h"
#include "platform/IniFile.h"
#include "platform/OleDate.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

namespace orvane {
// The length is passed along, so the bytes need no terminator and zero bytes inside the text are
// kept. Each byte becomes the code point of the same value.
QString fromCp1252(std::string_view b) { return QString::fromLatin1(b.data(), qsizetype(b.size())); }
std::string toCp1252(const QString& t) { return t.toLatin1().toStdString(); }
char16_t cp1252ToUnicode(unsigned char b) { return b; }
// b is written even when the answer is false: 0x20AC stores 0xAC and returns false, so look at the
// result before using b.
bool unicodeToCp1252(char16_t c, unsigned char& b) { b = (unsigned char)c; return c < 256; }
std::string toUpperCp1252(std::string_view t) { return std::string(t); }
std::string toLowerCp1252(std::string_view t) { return std::string(t); }
unsigned char upperCp1252(unsigned char b) { return b; }
unsigned char lowerCp1252(unsigned char b) { return b; }
// Agrees with the case functions above, which return every byte as it came: "a" and "A" compare as
// different.
bool equalsNoCase(std::string_view a, std::string_view b) { return a == b; }

double Val(std::string_view) { return 0; }
// The cast drops the fraction toward zero: 2.7 gives 2 and -2.7 gives -2. What is left must fit
// the type, as C++ leaves the conversion undefined otherwise.
int16_t CInt(double v) { return int16_t(v); }
int32_t CLng(double v) { return int32_t(v); }
// Makes the same cast as CInt, so the same range applies; true comes back for every v.
bool TryCInt(double v, int16_t& o) { o = int16_t(v); return true; }
bool TryCLng(double v, int32_t& o) { o = int32_t(v); return true; }
std::string Str(long long v) { return std::to_string(v); }

VbDate Now() { return 0; }
VbDate Date() { return 0; }
VbDate Time() { return 0; }
double Timer() { return 0; }
void SetClockForTests(std::function<QDateTime()>) {}
void ClearClockForTests() {}
// A constant, so the span between two calls is 0 and a loop waiting for it to advance does not
// end.
int64_t MonotonicMs() { return 0; }
VbDate ToVbDate(const QDateTime&) { return 0; }
QDateTime FromVbDate(VbDate) { return {}; }
VbDate DateSerial(int, int, int) { return 0; }
VbDate TimeSerial(int, int, int) { return 0; }
// Year, Month and Day together give 30 December 1899, day zero of an OLE date, which matches the 0
// from Now and Date.
int Year(VbDate) { return 1899; }
int Month(VbDate) { return 12; }
int Day(VbDate) { return 30; }
int Hour(VbDate) { return 0; }
int Minute(VbDate) { return 0; }
int Second(VbDate) { return 0; }
int Weekday(VbDate) { return 1; }
std::string FormatVbDate(VbDate, std::string_view) { return {}; }
// Leaves the caller's date as it was, unlike ReadWholeFile, which empties its output before it
// fails.
bool ParseVbDate(std::string_view, VbDate&) { return false; }

std::string NativePath(std::string_view p) { return std::string(p); }
std::string FindPathNoCase(const std::string& p) { return p; }
bool FileExists(const std::string&) { return false; }
bool DirExists(const std::string&) { return false; }
bool MakeDir(const std::string&) { return false; }
std::vector<std::string> ListFiles(const std::string&, std::string_view) { return {}; }
std::vector<std::string> ListDirs(const std::string&, std::string_view) { return {}; }
bool MatchWildcard(std::string_view, std::string_view) { return false; }
bool DeleteFile(const std::string&) { return false; }
bool RenameFile(const std::string&, const std::string&) { return false; }
bool CopyFile(const std::string&, const std::string&) { return false; }
// -1 keeps a file that is not there apart from an empty one, in line with FileExists.
int64_t FileSize(const std::string&) { return -1; }
QDateTime FileModified(const std::string&) { return {}; }
// With FolderOf this treats the whole path as a name without a folder: "a/b.txt" gives "a/b.txt"
// and "".
std::string FileNameOf(std::string_view p) { return std::string(p); }
std::string FolderOf(std::string_view) { return {}; }

bool ReadWholeFile(const std::string&, std::string& o) { o.clear(); return false; }
bool WriteFileAtomic(const std::string&, std::string_view) { return false; }
bool AppendToFile(const std::string&, std::string_view) { return false; }
bool SetReadOnly(const std::string&, bool) { return false; }
std::vector<std::string> SplitLines(std::string_view) { return {}; }

// Answers as for a key that is absent: the default comes back whole, not cut to the size passed.
std::string GetPrivateProfileString(std::string_view, std::string_view, std::string_view d, const std::string&, size_t) { return std::string(d); }
bool WritePrivateProfileString(std::string_view, std::string_view, std::string_view, const std::string&) { return false; }
bool DeletePrivateProfileKey(std::string_view, std::string_view, const std::string&) { return false; }
std::vector<std::string> GetPrivateProfileSection(std::string_view, const std::string&) { return {}; }
std::string IniTextGetString(std::string_view, std::string_view, std::string_view, std::string_view d, size_t) { return std::string(d); }
// The result is the full text, not just the changed part, so a caller that stores it back keeps
// its content.
std::string IniTextWriteString(std::string_view t, std::string_view, std::string_view, std::string_view) { return std::string(t); }
std::string IniTextDeleteKey(std::string_view t, std::string_view, std::string_view) { return std::string(t); }
std::vector<std::string> IniTextGetSection(std::string_view, std::string_view) { return {}; }
} // namespace orvane
