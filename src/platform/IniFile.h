#pragma once
// Settings files read and written with the observable rules of the Windows
// profile functions the stored files were made with:
// - section and key names compare ignoring case; the first matching section
//   and within it the first matching key win;
// - values are trimmed of blanks and tabs, and one pair of matching quotes
//   ("..." or '...') around the value is removed;
// - the result is cut at bufferSize - 1 characters;
// - the default (trimmed of trailing blanks) comes back when the file,
//   section or key is missing;
// - lines starting with ";" are comments; CR LF and LF are both read;
// - a write changes the first matching key in place and keeps every other
//   line byte for byte; a missing key is added after the section's last key
//   line, a missing section at the end; new lines use the file's line ending
//   (CR LF for a new file); the file is replaced atomically; writing the
//   value a key already has leaves the file untouched;
// - a line break inside a written section, key or value becomes a blank, so
//   a value can never add lines (keys) of its own;
// - a UTF-8 byte-order mark in front of the first line is skipped.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// While one is alive (they nest), a settings file that the functions below
// read is kept with its stamp (platform/files/FileStamp.h): a later read within the
// scope uses the kept text while the station has changed no file since, and
// else looks at the file's stamp and reads the file again only when it
// changed; a key written within the scope changes the kept text too. (So an
// edit by the station itself, in a window opened while the event waits for
// the operator, is seen at once; one by another program is seen from the
// next event, as if made just after the event began.) A write looks at the
// file's stamp under its name first, however lately the file was read (a
// counter read and stepped at once included: a file put under the name by
// rename meanwhile gets the step), the bytes it replaces are read back
// first, and a write that cannot change the value's bytes in place is made
// to the file as read again, so no write puts back what another program
// changed.
// One event taken in (an alarm with its presentation) holds one, so the
// several reads of the main settings file it makes read the file once.
// Outside every scope each read reads the file, and the first read in a new
// scope does, so an edit by another program, whatever it keeps of the size
// and the times, takes effect with the next event.
class SettingsReadScope {
public:
    SettingsReadScope();
    ~SettingsReadScope();
    SettingsReadScope(const SettingsReadScope&) = delete;
    SettingsReadScope& operator=(const SettingsReadScope&) = delete;
};

// While one lives, the keys written to settings files (and keys removed)
// are gathered: each file they change is written, and flushed to disk,
// once, when the last open batch ends, from the file as it is then; reads
// meanwhile see what was written. A stop that saves many keys (list
// widths, view settings) so writes each file once instead of once a key.
// A key written only in place is not gathered.
class IniWriteBatch {
public:
    IniWriteBatch();
    ~IniWriteBatch();
    IniWriteBatch(const IniWriteBatch&) = delete;
    IniWriteBatch& operator=(const IniWriteBatch&) = delete;
};

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view def, const std::string& file,
                                    size_t bufferSize = 2048);

// False when the file cannot be written (read-only, folder missing); the
// folder is not created.
bool WritePrivateProfileString(std::string_view section, std::string_view key,
                               std::string_view value, const std::string& file);
// The same for a value written often that must not wait on the disk (the
// alarm counter): only a change that can be made in place (the same length,
// within one disk sector of the file as last read) is written; one that
// needs the whole file written and flushed to disk is not (NotInPlace), for
// the caller to write it whole at a better moment.
enum class InPlaceWrite { Written, NotInPlace, Failed };
InPlaceWrite WritePrivateProfileStringInPlace(std::string_view section, std::string_view key,
                                              std::string_view value, const std::string& file);

// Removes the first matching key line; true when the file is fine afterwards
// (also when there was nothing to remove).
bool DeletePrivateProfileKey(std::string_view section, std::string_view key,
                             const std::string& file);

// The lines of the first matching section that are neither blank nor
// comments, trimmed ("key=value" as written, quotes kept; lines without "="
// too). Empty when absent.
std::vector<std::string> GetPrivateProfileSection(std::string_view section, const std::string& file);

// The same on a settings text held in memory (for example a network client's
// copy of the server's settings).
std::string IniTextGetString(std::string_view text, std::string_view section,
                             std::string_view key, std::string_view def,
                             size_t bufferSize = 2048);
// Returns the changed text.
std::string IniTextWriteString(std::string_view text, std::string_view section,
                               std::string_view key, std::string_view value);
std::string IniTextDeleteKey(std::string_view text, std::string_view section, std::string_view key);
std::vector<std::string> IniTextGetSection(std::string_view text, std::string_view section);

} // namespace orvane
