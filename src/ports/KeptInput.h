#pragma once
// What a port with records that get no answer has read and not yet
// decoded, kept in Data/<port name>.Received: as it reads it (whenever the
// receive path gives the loop back with something read and not decoded,
// cPort::KeepWhatWasRead, one write for what it read since), and at a
// stop; and its play-back, in this run and at the next start. While the
// file is there, everything the port decodes comes from it, so that the
// note below covers all it holds; it goes once all of it is decoded. A
// stop and a kill leave the same file: the next start plays it back as the
// text of a connection that has ended.
//
// The file is a row of records: a type byte, the length (4 bytes, least
// significant first) and the bytes. It is read a piece at a time, whatever
// its size, and only ever as the plain file of the data folder at its name
// (anything else there is set aside unread, and said). A record counts only
// when its head can be one (a known type, a length within the largest the
// station writes and within the file) and the head after it can be one too
// (or the file ends there). Where one cannot, the play-back searches on byte
// by byte for the next record that counts so and goes on from there: only
// the damaged passage is lost, said in the system log with its place, its
// length and its first bytes, and what the decoder held unfinished before
// it is dropped (it would be joined to bytes of another line).
//
// The play-back begins once arrivals are no longer held (the stored alarms
// are whole and what came during their load presented). Before each line
// (or text telegram) is decoded, it is noted (Data/<port name>.ReceivedRead,
// written in place) by the place of the last piece of the file that found
// the decoder's buffer empty and the lines decoded since, with the number
// its alarm is to get and the time; a line that makes several alarms (its
// own and the reset of an object's missed alive test, say) notes the number
// of each further one before it is presented. A kill leaves the next start
// to read on from that place, passing over the lines presented, and decoding
// the noted one again without the alarms of it presented (those whose
// numbers were noted and that came since). So each alarm of each line is
// presented once, whenever the kill comes. (Places are counted so, not by bytes,
// since a decoder drops some bytes as it takes them.)
#include "platform/files/OpenNoteFile.h"
#include "platform/files/OwnPlainFile.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

struct KeptInputPlayback {
    OwnPlainFile file;
    int64_t end = 0;       // the file's size when it was opened
    int64_t at = 0;        // the record being read
    int64_t within = 0;    // how far into its bytes
    bool atEnd = false;    // read to its end (or as far as it can be)
    bool failed = false;   // could not be read on: it stays for the next start
    bool playing = false;  // the play-back has begun
    uint32_t connection = 0;
    // A damaged passage being passed over: where it began (-1: none) and
    // how far the search for the next record that counts got.
    int64_t passageFrom = -1;
    int64_t searchAt = 0;
    int64_t wholeAt = -1;  // the record found to count (its head read again for each piece)
    std::string sender;  // a datagram port: the sender of what is read now
    // Where a kill left the play-back: the place to read on from, the
    // telegrams from there that were presented, and the next one's note.
    int64_t resumeAt = 0;
    int64_t resumeWithin = 0;
    uint64_t skip = 0;
    struct Noted {
        int32_t alarmId = 0;
        int64_t ms = 0;
        std::vector<int32_t> ids;  // of the line's further alarms
    };
    std::optional<Noted> noted;
    // The place of the first piece handed to an empty decoding buffer (all
    // before it is decoded), and the telegrams decoded since.
    int64_t placeAt = 0;
    int64_t placeWithin = 0;
    uint64_t count = 0;
    OpenNoteFile note;
    // Where the records this run appended begin (what a stop kept lies
    // before), and the connection of the records from a place on, where
    // it changes (records before the first: of connection).
    int64_t fromThisRun = 0;
    std::map<int64_t, uint32_t> connections;
    bool endsWithEnd = false;  // its last record this run wrote is an end of connection
    // The records before this place hold what the decoders had been handed
    // when this run made the file.
    int64_t handedBefore = 0;
};

} // namespace orvane
