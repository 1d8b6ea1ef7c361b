/*
 * Builds alarms in memory and hands them straight to PresentAlarm, so a test sees the reactions
 * without running intake or translation. A test changes settings through s() or ini(), makes an
 * alarm with alarm(), passes it to present(), then reads the recorded window requests, the station
 * state or the log. The window layer and the paging link are shared by the process, so they are
 * put back around each test.
 */
#pragma once
// The processing fixture for the reactions: alarms built in memory and
// presented, window requests recorded, settings written to the station's
// own settings file.
#include "ProcessingFixture.h"
#include "alarms/presentation/PresentAlarm.h"
#include "alarms/presentation/Reactions.h"
#include "alarms/presentation/WindowServices.h"
#include "network/PagingLink.h"
#include "platform/files/ReadFile.h"

namespace orvane::test {

class ReactionsFixture : public ProcessingFixture {
public:
    void SetUp() override
    {
        ProcessingFixture::SetUp();
        SetWindowServices(nullptr);
    }
    void TearDown() override
    {
        // Drops a window layer the test installed itself, so that it does not reach the next test.
        SetWindowServices(nullptr);
        ClosePagingLink();
        ProcessingFixture::TearDown();
    }

    // Dereferences unchecked: the window layer in use must be a recording one, or derive from it.
    RecordingWindowServices& windows() { return *recordedWindowRequests(); }

    // The code also goes into the object text, so alarm("A1") shows "Shop A1". Nothing is
    // presented yet, so a test can still change fields.
    std::shared_ptr<cAlarm> alarm(const std::string& code, const std::string& prio = "3",
                                  int16_t status = New)
    {
        auto a = std::make_shared<cAlarm>();
        a->m_TimeStamp = Now();
        a->m_ArrivedTime = Now();
        a->m_AlarmCodeToStore = code;
        a->m_AlarmCode = code;
        a->m_TypeCode = code;
        a->m_IdCode = "1001";
        a->m_ProtocolType = "Robofon";
        a->m_TranslatedPrio = prio;
        a->m_TranslatedTypeCode = "Fire";
        a->m_TranslatedIDCode = "Shop " + code;
        a->m_TranslatedMapName = "Shops/plan.png/10/20";
        a->m_TranslationFile = "Shops";
        a->m_TranslationIsOk = true;
        a->m_Status = status;
        return a;
    }
    // Returns the same object, so a test can compare pointers or read the status presentation
    // left.
    std::shared_ptr<cAlarm> present(std::shared_ptr<cAlarm> a)
    {
        PresentAlarm(a);
        return a;
    }

    // Appends lines to Settings/Orvane.INI.
    void ini(const std::string& lines)
    {
        std::string text;
        ReadWholeFile(dir.path() + "Settings/Orvane.INI", text);
        // Adds no line break of its own, so lines must bring theirs.
        dir.write("Settings/Orvane.INI", text + lines);
    }

    static size_t count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        // Steps on by one, so overlapping matches count: "aa" is found twice in "aaa". An empty
        // text counts as 0.
        for (size_t at = text.find(what); !what.empty() && at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

} // namespace orvane::test
