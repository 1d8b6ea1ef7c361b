#pragma once
// The answers to INITIALDATA (the translation tree, every translation, then
// CLOSEPENDING) and ALLEVENTS (every alarm as INITIALEVENT, then
// CLOSEPENDING), made once for the station's state and handed to every
// client that asks until something they carry changes. An answer is made a
// slice at a time, between the turns of the clients; a client that asks
// while one is being made for the present state takes the same one and gets
// its bytes as they are made.
//
// An answer carries the alarms and translations as they were when it was
// started, each in its state when its slice makes it; a change after the
// start reaches the client as its own message after the answer. The alarms
// are read from the collection itself as the slices go, between two places
// it keeps (the answer's next alarm and the end of those held at its
// start): the request's turn copies nothing, however many alarms there are.
//
// The translations sent again to every client after a reload
// (REMOVEPORTTREE, REMOVETRANSLATIONS, every translation, the tree) are made
// the same way, once for all clients.
#include "foundation/AlarmCollection.h"
#include "network/ClientOutput.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

class SliceBudget;
class cAlarm;
class cTranslate;
class TranslationPayloadMaker;

// The answer's bytes in parts, each as it was made: frames are gathered
// into parts of a bounded size, and a translation's payload, whose length
// its frame names first, is taken in such parts as it is made and follows
// its frame's head once complete. No part is copied to grow another, so
// the answer is never copied whole, however large it grows. Only the last
// part grows while the answer is made.
struct SharedAnswer {
    std::vector<std::string> Parts;
    bool Complete = false;
};

class SharedAnswers {
public:
    enum Kind { InitialData, AllEvents };

    // The answer for the state of now.
    std::shared_ptr<const SharedAnswer> Answer(Kind What);
    // Something the answers of this kind carry has changed.
    void Changed(Kind What);
    // The translations and the tree again, for every client connected now.
    std::shared_ptr<const SharedAnswer> TranslationsAgain();
    // Makes slices of the answers under way; true while one is unfinished.
    bool Build(SliceBudget& Budget);
    bool Building() const { return !m_making.empty(); }

    // The answer's bytes as they are made, for one client.
    static std::shared_ptr<OutgoingAnswer> Reader(std::shared_ptr<const SharedAnswer> Answer);

private:
    struct Making {
        Kind kind = AllEvents;
        // The translations again (kind InitialData): opened by the two
        // removals, ended by the tree, kept for no later client.
        bool again = false;
        std::shared_ptr<SharedAnswer> answer;
        // The next alarm to make, and the end of the alarms held at the start.
        std::shared_ptr<IndexedAlarmCollection::Place> nextAlarm;
        std::shared_ptr<IndexedAlarmCollection::Place> endOfAlarms;
        std::vector<std::shared_ptr<cTranslate>> translations;
        size_t next = 0;
        // Whether small frames may still be added to the last part (not a
        // translation's payload, not yet full).
        bool lastPartOpen = false;
        // The translation being made, a few objects at a time, and the
        // parts of its payload made so far.
        std::shared_ptr<TranslationPayloadMaker> translation;
        std::vector<std::string> payload;
        size_t payloadBytes = 0;
    };
    struct Made {
        std::shared_ptr<SharedAnswer> answer;
        uint64_t version = 0;
        uint64_t fingerprint = 0;
    };
    // What the state of the station that a kind carries looks like now, in
    // one number: changes that no message tells (the station's start loading
    // its translations and alarms) change it too.
    static uint64_t fingerprint(Kind What);
    // One item of the answer (an alarm, or a few objects of a translation,
    // and the frames that open and end it); true once the answer is
    // complete.
    static bool step(Making& m);

    uint64_t m_version[2] = {1, 1};
    Made m_made[2];
    std::vector<Making> m_making;
};

} // namespace orvane
