#pragma once
// Loading and saving the files the table editor and the text-file editor
// work on, locally or (on a network client) through the server, with the
// file-time check: the file's time is remembered when it is loaded and
// compared again before it is saved, so that a file another station or
// program changed in between is not overwritten without a question.
//
// On a network client a table is edited in a working copy under
// Settings/Temp/. A fetch that fails opens nothing; a table the server sends
// empty is not opened either, because a save would replace the server's
// table with whatever the list then holds. A save whose working copy cannot
// be written sends nothing, and so does one that the operator's login may
// not make (the server would refuse it out of sight).
#include "editors/core/TranslationTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

enum class EditedFileResult {
    Ok,
    FetchFailed,    // the server did not answer (or a local file could not be read)
    EmptyOnServer,  // client: the server sent an empty table
    WriteFailed,    // the file (or the client's working copy) could not be written
    SendFailed,     // client: the text could not be sent to the server
    LevelTooLow,    // client: the operator's login may not write the file (nothing was sent)
};

// The remembered time of a file (relative to the data folder), asked
// through the station's files.
class FileTimeCheck {
public:
    void remember(const std::string& RelativePath);
    // True when saving must ask first: the file exists now and its time
    // differs from the remembered one (on a client: whatever the server
    // reports differs).
    bool changedSinceRemembered() const;
    double remembered() const { return m_stamp; }

private:
    std::string m_path;
    double m_stamp = 0;
};

// One table of one translation.
class TranslationTableFiles {
public:
    TranslationTableFiles(std::string TranslationName, int16_t FileType);

    const std::string& translationName() const { return m_name; }
    bool idCodes() const { return IsIdCodeTable(m_fileType); }
    int16_t fileType() const { return m_fileType; }
    // name + ".IdCode" or ".TypeCode"
    const std::string& fileNameToEdit() const { return m_fileName; }
    // DataPath + "Settings/", on a client DataPath + "Settings/Temp/".
    const std::string& fileFolder() const { return m_folder; }
    // The server's name of the table: "Settings\" + file name.
    std::string remotePath() const;

    // Reads the table (on a client: fetches both tables of the translation
    // into the working folder first) and the code format lengths.
    EditedFileResult load();
    const TranslationTableText& table() const { return m_table; }
    const CodeFormatLengths& lengths() const { return m_lengths; }

    bool changedSinceLoad() const { return m_time.changedSinceRemembered(); }

    // The user level a client's login needs to save the table.
    int16_t levelToSave() const;
    // Writes the table (the working copy and then the server's on a client).
    // A failed write is logged (category 3) with the file's name.
    EditedFileResult save(const TranslationTableText& Table);

private:
    std::string m_name;
    int16_t m_fileType;
    std::string m_fileName;
    std::string m_folder;
    TranslationTableText m_table;
    CodeFormatLengths m_lengths;
    FileTimeCheck m_time;
};

// One text file of the text-file editor (a path relative to the data folder).
class TextFileEdit {
public:
    explicit TextFileEdit(std::string RelativePath) : m_path(std::move(RelativePath)) {}
    const std::string& path() const { return m_path; }

    // The file's lines, each followed by CR LF; a missing file is empty.
    EditedFileResult load();
    const std::string& text() const { return m_text; }
    bool changedSinceLoad() const { return m_time.changedSinceRemembered(); }

    // The user level a client's login needs to save the file.
    int16_t levelToSave() const;
    // Writes the text so that the file holds it with one line end after the
    // last line: a text that ends with CR LF is written as it stands, so a
    // file opened and saved again does not grow by an empty line.
    EditedFileResult save(std::string_view Text);

private:
    std::string m_path;
    std::string m_text;
    FileTimeCheck m_time;
};

} // namespace orvane
