#include "app/DataFolderWatch.h"

#include "app/ExitCodes.h"
#include "app/Startup.h"
#include "foundation/Log.h"
#include "foundation/Station.h"
#include "platform/Cp1252.h"
#include "platform/files/FolderNotices.h"
#include "platform/files/HeldFolder.h"
#include "platform/OleDate.h"

#include <cstring>

namespace orvane {

DataFolderWatch::DataFolderWatch(std::function<int()> HeldFolder, int LookEveryMs) : m_held(std::move(HeldFolder))
{
    m_timer.setInterval(LookEveryMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] { StillHeld(true); });
}

bool DataFolderWatch::StillHeld(bool LookNow)
{
    if (m_lost)
        return false;
    if (!LookNow && DataFolderTrusted())
        return true;
    Station& st = station();
    const int held = m_held();
    std::string why;
    if (HeldFolderStillAt(held, st.DataPath, why)) {
        VouchDataFolder();
        return true;
    }
    m_lost = true;
    // From here on the path is not the station's: the lines below are its
    // last, and the day files take nothing more by it.
    st.DataFolderLost = true;
    const std::string text = "The data folder " + st.DataPath + " is no longer the folder this station holds (" + why +
                             "): it was moved away or removed while the station ran. The station writes nothing "
                             "more by that path and ends (exit code " +
                             std::to_string(int(ExitDataFolderLost)) +
                             "); what it wrote stays in the folder it held, wherever that is now.";
    const std::string utf8 = fromCp1252(text).toStdString();
    TellOutside(utf8, ServiceLogLevel::Error);
    // The held folder's own system log, reached through the held folder.
    std::string logFolder = st.LogFilesFolder().substr(st.DataPath.size());
    if (!logFolder.empty() && logFolder.back() == '/')
        logFolder.pop_back();
    const VbDate now = Now();
    if (AppendToDayFileInsideHeldFolder(held, logFolder, FormatVbDate(now, "YYYY-MM-DD") + ".LOG",
                                        FormatDayFileLine(LogFailure, now, text)) != AppendResult::Written)
        TellOutside(std::string("The system log of the folder the station held takes no line (") +
                        std::strerror(errno) + ")",
                    ServiceLogLevel::Error);
    lostFromTheLoop();
    return false;
}

void DataFolderWatch::lostFromTheLoop()
{
    // A look may come from deep inside a write: the end follows from the
    // loop, and writes meanwhile find the folder lost.
    if (!m_onLost || !m_lost)
        return;
    m_timer.stop();
    dropNotices();
    QTimer::singleShot(0, m_onLost);
}

void DataFolderWatch::dropNotices()
{
    // Let go from the loop: this may run inside the notifier's own signal.
    if (m_notices) {
        m_notices->setEnabled(false);
        m_notices.release()->deleteLater();
    }
}

void DataFolderWatch::noticesTold()
{
    // Notices that can no longer be had leave the descriptor closed (its
    // number free for another file): the timer's looks go on alone.
    if (FolderNoticesDescriptor() != m_noticesFd) {
        dropNotices();
        return;
    }
    ReadFolderNotices();
    StillHeld();
}

void DataFolderWatch::Start(std::function<void()> Lost)
{
    m_onLost = std::move(Lost);
    if (m_lost) {
        lostFromTheLoop();
        return;
    }
    m_timer.start();
    m_noticesFd = FolderNoticesDescriptor();
    if (m_noticesFd >= 0) {
        m_notices = std::make_unique<QSocketNotifier>(qintptr(m_noticesFd), QSocketNotifier::Read);
        QObject::connect(m_notices.get(), &QSocketNotifier::activated, [this] { noticesTold(); });
    }
    // The folder's watches set, and the path looked at once under them: from
    // here on a move is told.
    StillHeld();
}

} // namespace orvane
