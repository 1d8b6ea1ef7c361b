/*
 * Carries a translation table or a text file between the station's files and memory and reports
 * the step that stopped it. Saving checks the login level first, then writes, and takes over the
 * new content in memory only when every write succeeded. On a network client a table passes
 * through a local working copy, while a text file goes straight through stationFiles(). Neither
 * save() compares file times, so the caller has to ask changedSinceLoad() beforehand.
 */
#include "editors/core/EditedFiles.h"

#include "app/Station.h"
#include "foundation/ChangeLevels.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "network/StationFiles.h"
#include "platform/files/ReadFile.h"
#include "platform/files/WriteFileAtomic.h"
#include "platform/Paths.h"

namespace orvane {

namespace {

// Removes a single CR LF, so a text ending in two of them keeps its blank last line. A lone LF
// stays.
std::string_view withoutLastLineEnd(std::string_view text)
{
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n")
        text.remove_suffix(2);
    return text;
}

} // namespace

void FileTimeCheck::remember(const std::string& RelativePath)
{
    m_path = RelativePath;
    m_stamp = stationFiles().FileTime(RelativePath);
}

bool FileTimeCheck::changedSinceRemembered() const
{
    return stationFiles().ChangedSince(m_path, m_stamp);
}

TranslationTableFiles::TranslationTableFiles(std::string TranslationName, int16_t FileType)
    : m_name(std::move(TranslationName)), m_fileType(FileType)
{
    // idCodes() reads m_fileType, which the initializer list has already set.
    m_fileName = m_name + (idCodes() ? ".IdCode" : ".TypeCode");
    m_folder = station().DataPath + (station().IsNetworkClient ? "Settings/Temp/" : "Settings/");
}

std::string TranslationTableFiles::remotePath() const
{
    return "Settings\\" + m_fileName;
}

EditedFileResult TranslationTableFiles::load()
{
    const bool client = station().IsNetworkClient;
    // The time is taken before the content, so a change made while the file is being read still
    // shows up as a change at save.
    m_time.remember(remotePath());
    if (client) {
        MakeDir(m_folder);
        // Both tables are fetched because the code format lengths come from the .IdCode file even
        // when the .TypeCode table is edited. Trouble with the table that is not edited never
        // stops the load.
        for (const char* extension : {".IdCode", ".TypeCode"}) {
            const std::string name = m_name + extension;
            const bool edited = name == m_fileName;
            const std::optional<std::string> text = stationFiles().FetchTextFile("Settings\\" + name);
            if (edited && !text)
                return EditedFileResult::FetchFailed;
            if (edited && text->empty())
                return EditedFileResult::EmptyOnServer;
            if (!text)
                continue;  // the other table only gives the code format lengths
            // The name comes from the server: the copy stays in its folder.
            const std::string copy = ClientTempCopyPath(name);
            if (copy.empty()) {
                if (edited)
                    return EditedFileResult::WriteFailed;
                continue;
            }
            const bool written = WriteFileAtomic(ResolvePathForWrite(copy), *text);
            if (edited && !written)
                return EditedFileResult::WriteFailed;
        }
    }

    std::string idCodeFile;
    if (ReadWholeFile(m_folder + m_name + ".IdCode", idCodeFile))
        m_lengths = ReadCodeFormatLengths(idCodeFile);

    const std::string path = m_folder + m_fileName;
    std::string bytes;
    // A file that does not exist opens as an empty table. One that exists but cannot be read is a
    // failure, or a later save would replace it with an empty list.
    if (FileExists(path) && !ReadWholeFile(path, bytes))
        return EditedFileResult::FetchFailed;
    m_table = ParseTranslationTable(bytes, idCodes());
    return EditedFileResult::Ok;
}

int16_t TranslationTableFiles::levelToSave() const { return LevelToWrite(remotePath()); }

EditedFileResult TranslationTableFiles::save(const TranslationTableText& Table)
{
    if (!ClientLevelAllows(levelToSave()))
        return EditedFileResult::LevelTooLow;
    const std::string text = FormatTranslationTable(Table, idCodes());
    if (station().IsNetworkClient && ClientTempCopyPath(m_fileName).empty())
        return EditedFileResult::WriteFailed;
    if (!WriteFileAtomic(ResolvePathForWrite(m_folder + m_fileName), text, true)) {
        WriteLog(GetLanguageText(1750) + " '" + m_fileName + "'", LogWarning, LogKind::Station);
        return EditedFileResult::WriteFailed;
    }
    // By now the working copy holds the new text. If sending fails, m_table still keeps the
    // previous table, so table() does not show content the server never got.
    if (station().IsNetworkClient && !stationFiles().WriteTextFile(remotePath(), withoutLastLineEnd(text)))
        return EditedFileResult::SendFailed;
    m_table = Table;
    return EditedFileResult::Ok;
}

EditedFileResult TextFileEdit::load()
{
    m_time.remember(m_path);
    const std::optional<std::string> text = stationFiles().FetchTextFile(m_path);
    if (!text)
        return EditedFileResult::FetchFailed;
    m_text = *text;
    return EditedFileResult::Ok;
}

int16_t TextFileEdit::levelToSave() const { return LevelToWrite(m_path); }

EditedFileResult TextFileEdit::save(std::string_view Text)
{
    if (!ClientLevelAllows(levelToSave()))
        return EditedFileResult::LevelTooLow;
    // The same failed call means a lost transfer on a client and a failed disk write elsewhere.
    if (!stationFiles().WriteTextFile(m_path, withoutLastLineEnd(Text)))
        return station().IsNetworkClient ? EditedFileResult::SendFailed : EditedFileResult::WriteFailed;
    m_text = std::string(Text);
    return EditedFileResult::Ok;
}

} // namespace orvane
