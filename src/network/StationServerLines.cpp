// The server's lines about its clients: what the connection log and the
// system log say when a client's connection closes or fails, when a slot is
// closed for a reason of the server's, when a save did not come whole, and
// the refusals of a client's requests, counted into one line a second.
#include "network/StationServer.h"

#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "network/StationProtocol.h"
#include "platform/HoldWatch.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace orvane {

void StationServer::logLostWrite(int index)
{
    const Slot& slot = m_slots[size_t(index)];
    const std::string_view pending = slot.cutter.Pending();
    if (!slot.loggedIn || pending.size() < FrameHeaderSize ||
        static_cast<unsigned char>(pending[0]) != StationMessage::WRITETEXTFILE)
        return;
    PayloadReader header(pending.substr(1, 4));
    const int32_t announced = header.DecodeLong();
    const std::string_view payload = pending.substr(FrameHeaderSize);
    PayloadReader in(payload);
    const std::string path = in.DecodeString16();
    const std::string file = in.Ok() ? "The text file " + LogSafe(NativePath(path)) : "A text file";
    WriteLog(file + " from " + operatorOf(index) + " was not written: the connection ended after " +
                 Str(static_cast<long long>(std::min<size_t>(payload.size(), size_t(announced)))) + " of " +
                 Str(announced) + " bytes of its message",
             LogFailure);
}

void StationServer::closeSlotLogged(int index, const std::string& why, const std::string& detail)
{
    connectionLog().Write(why, m_slots[size_t(index)].ip, LogFailure, detail);
    CloseSlot(index);
}

void StationServer::onDisconnected(int index, uint64_t generation)
{
    const HoldName holdName("station server disconnected");
    const Slot* slot = liveSlot(index, generation);
    if (!slot || slot->ended)
        return;
    const OutsideInput input(slot->ip);
    connectionLog().Write(GetLanguageText(1070), slot->ip, LogNormal);
    endSlot(index);
}

void StationServer::onError(int index, uint64_t generation)
{
    const HoldName holdName("station server error");
    const Slot* slot = liveSlot(index, generation);
    if (!slot || slot->ended)
        return;
    const OutsideInput input(slot->ip);
    connectionLog().Write(GetLanguageText(1069), slot->ip, LogFailure, slot->socket->errorString().toStdString());
    endSlot(index);
}

void StationServer::endSlot(int index)
{
    Slot& slot = m_slots[size_t(index)];
    slot.ended = true;
    slot.deadline->stop();
    // Nothing more goes to it, and what it asked for need not be made; what
    // it sent whole is still handled.
    slot.out.Clear();
    slot.job = nullptr;
    takeIntake(index);
    if (slot.cutter.Peek() == FrameCutter::Result::Complete)
        wantTurn();
    else
        releaseSlot(index, false);
    emit ClientsChanged();
}

void StationServer::logRefusal(int index, int type, std::string_view what, std::string_view reason)
{
    std::string text = m_slots[size_t(index)].ip + " " + StationMessageName(type) + " refused";
    if (!what.empty())
        text += " '" + LogSafe(what) + "'";
    text += ": ";
    text += reason;
    logForSlot(index, std::move(text));
}

void StationServer::logForSlot(int index, std::string text)
{
    Slot& slot = m_slots[size_t(index)];
    const int64_t now = MonotonicMs();
    if (slot.refusalLoggedMs >= 0 && now - slot.refusalLoggedMs < RefusalLogWindowMs) {
        ++slot.heldRefusals;
        slot.lastHeldRefusal = std::move(text);
        if (!slot.refusalTimerArmed) {
            slot.refusalTimerArmed = true;
            const uint64_t generation = slot.generation;
            const int64_t second = slot.refusalLoggedMs;
            QTimer::singleShot(int(RefusalLogWindowMs - (now - second)), this, [this, index, generation, second] {
                const HoldName holdName("station server refusal count");
                Slot* live = liveSlot(index, generation);
                if (!live)
                    return;
                const OutsideInput input(live->ip);
                live->refusalTimerArmed = false;
                flushHeldRefusals(index);
                // The next refusal is logged at once and opens a new second.
                if (live->refusalLoggedMs == second)
                    live->refusalLoggedMs = -1;
            });
        }
        return;
    }
    flushHeldRefusals(index);
    slot.refusalLoggedMs = now;
    WriteLog(text, LogWarning);
}

void StationServer::flushHeldRefusals(int index)
{
    Slot& slot = m_slots[size_t(index)];
    if (slot.heldRefusals == 0)
        return;
    WriteLog(slot.ip + ": " + Str(slot.heldRefusals) + " more requests of this client station were refused within " +
                 "a second, the last: " + slot.lastHeldRefusal,
             LogWarning);
    slot.heldRefusals = 0;
    slot.lastHeldRefusal.clear();
}

std::string StationServer::operatorOf(int index) const
{
    const Slot& slot = m_slots[size_t(index)];
    return "operator " + LogSafe(slot.user) + " (" + LogSafe(slot.initials) + ") of the client station " + slot.ip;
}

} // namespace orvane
