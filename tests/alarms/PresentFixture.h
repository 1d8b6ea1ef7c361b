#pragma once
// The station as the presentation of a new alarm finds it: alarms as the
// intake hands them over, an alarm files' folder that can be blocked, and
// the archive and its note as trimming leaves them.
#include "ProcessingFixture.h"

#include "foundation/SlicedJob.h"

#include <QTimer>
#include <algorithm>

#include "alarms/intake/ResetMatching.h"
#include "alarms/presentation/PresentAlarm.h"
#include "alarms/store/AlarmArchiving.h"
#include "alarms/store/AlarmTrimming.h"
#include "alarms/store/FullDiskReserve.h"
#include "alarms/presentation/Reactions.h"
#include "alarms/Templates.h"
#include "platform/files/DeleteWorker.h"
#include "platform/files/FileSystemCalls.h"
#include "alarms/translation/TranslationProtocol.h"
#include "foundation/Helpers.h"
#include "platform/VbValue.h"
#include "platform/files/ReadFile.h"
#include "platform/files/TextLines.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::test {

namespace TP = TranslationProtocol;

class PresentTest : public ProcessingFixture {
public:
    // A translated alarm as the intake hands it over.
    std::shared_ptr<cAlarm> alarm(const std::string& id, const std::string& type = "10",
                                  const std::string& prio = "2")
    {
        auto a = std::make_shared<cAlarm>();
        a->m_TimeStamp = Now();
        a->m_ArrivedTime = Now();
        a->m_IdCode = id;
        a->m_TypeCode = type;
        a->m_TranslationFile = "Site";
        a->m_ProtocolType = "Robofon";
        a->m_TranslatedPrio = prio;
        a->m_TranslatedIDCode = "Object " + id;
        a->m_TranslatedTypeCode = "Type " + type;
        a->m_AlarmCodeToStore = id + type;
        a->m_TranslationIsOk = true;
        a->m_TranslationNumberToUse = TP::Robofon;
        return a;
    }
    std::shared_ptr<cAlarm> present(std::shared_ptr<cAlarm> a)
    {
        PresentAlarm(a);
        return a;
    }

    // The lines told about storing, the episodes' beginnings and ends, and
    // the rows selected as new ones.
    void watchStoring()
    {
        s().AlarmStoreStateChanged = [this](bool storing, const std::string& text) {
            told.emplace_back(storing, text);
        };
        s().RoomEpisodeChanged = [this](bool began, const std::string& text) { episodes.emplace_back(began, text); };
        s().Menu_Show_TabAutomatic = true;
        s().SelectNewAlarmRow = [this](const std::string& key) { selected.push_back(key); };
    }
    std::vector<std::pair<bool, std::string>> told;
    std::vector<std::pair<bool, std::string>> episodes;
    std::vector<std::string> selected;

    // A file where the alarm files' folder belongs: no alarm file can be
    // written until the folder is back.
    void blockAlarmFiles()
    {
        ASSERT_TRUE(QDir(QString::fromStdString(dir.path() + "Data")).removeRecursively());
        MakeDir(dir.path() + "Data");
        dir.write("Data/Events", "not a folder");
    }
    void unblockAlarmFiles()
    {
        ASSERT_TRUE(QFile::remove(QString::fromStdString(dir.path() + "Data/Events")));
        MakeDir(dir.path() + "Data/Events");
    }
};

// ---- trimming -------------------------------------------------------------

class TrimTest : public PresentTest {
public:
    // How often each alarm code stands in the data folder's archive or among
    // the stored alarms (each of those with its file).
    std::map<std::string, int> archivedOrStored(const std::string& folder)
    {
        std::map<std::string, int> seen;
        std::string archive;
        ReadWholeFile(folder + "Data/Archive.TXT", archive);
        for (const std::string& line : SplitLines(archive))
            ++seen[GetField(line, 5, ";")];
        for (const auto& a : s().AlarmCollection) {
            ++seen[a->m_AlarmCodeToStore];
            EXPECT_TRUE(FileExists(EventFilePath(a->m_FilePointer))) << a->m_AlarmCodeToStore;
        }
        return seen;
    }
    int archiveLines()
    {
        std::string text;
        ReadWholeFile(dir.path() + "Data/Archive.TXT", text);
        return static_cast<int>(SplitLines(text).size());
    }
    // The archiving note: the archived parts whose files are still being
    // deleted.
    std::string note() { return dir.exists("Data/Archive.TXT.pending") ? dir.read("Data/Archive.TXT.pending") : ""; }
    // Runs the loop until the deleting thread has handed back the files of
    // every part archived so far.
    bool filesDeleted()
    {
        return pumpUntil([&] { return note().empty(); });
    }
    // A disk that removes a file as fast as the station writes one: the
    // deleting thread has removed what it was handed before the next alarm
    // comes (false when it has not within the test's patience).
    static bool deleterCaughtUp()
    {
        QElapsedTimer waited;
        waited.start();
        while (ArchivedFilesDeleter().Lags(0) && waited.elapsed() < PatientMs)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        return !ArchivedFilesDeleter().Lags(0);
    }
    // Count alarms at a limit of 100, while the deleting thread deletes
    // nothing.
    std::vector<std::shared_ptr<cAlarm>> presentPastTheLimitWithDeletesHeld(int count)
    {
        ArchivedFilesDeleter().HoldAfter(0);
        s().MaxAlarms = 100;
        s().MaxTestAlarms = 100;
        std::vector<std::shared_ptr<cAlarm>> all;
        for (int i = 0; i < count; ++i)
            all.push_back(present(alarm(std::to_string(i))));
        return all;
    }
};

} // namespace orvane::test
