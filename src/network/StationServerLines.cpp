// The server's lines about its clients: what the connection log and the
// system log say when a client's connection closes or fails, when a slot is
// closed for a reason of the server's, when a save did not come whole, and
// the refusals of a client's requests and logins.
#include "network/StationServer.h"

#include "foundation/Helpers.h"
#include "foundation/Language.h"
#include "foundation/Log.h"
#include "network/LoginThrottle.h"
#include "network/StationProtocol.h"
#include "platform/HoldWatch.h"
#include "platform/Paths.h"
#include "platform/VbValue.h"

#include <QTcpSocket>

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
             LogFailure, LogKind::Operator);
}

void StationServer::closeSlotLogged(int index, const std::string& why, const std::string& detail)
{
    connectionLog().Write(why, m_slots[size_t(index)].ip, LogFailure, detail);
    // The line of a login's end says why, without the colon that leads to
    // the address.
    std::string how = why.ends_with(':') ? why.substr(0, why.size() - 1) : why;
    if (!detail.empty())
        how += " (" + detail + ")";
    CloseSlot(index, how);
}

void StationServer::logLoginEnd(const Slot& slot, const std::string& how)
{
    std::string line = slot.ip + " " + GetLanguageText(1092) + " '" + LogSafe(slot.loginName) + "'";
    if (!how.empty())
        line += ": " + how;
    WriteLog(line, LogNormal, LogKind::Operator);
}

void StationServer::onDisconnected(int index, uint64_t generation)
{
    const HoldName holdName("station server disconnected");
    const Slot* slot = liveSlot(index, generation);
    if (!slot || slot->ended)
        return;
    const OutsideInput input(slot->ip);
    connectionLog().Write(GetLanguageText(1070), slot->ip, LogNormal);
    m_slots[size_t(index)].endedBy = "the client station closed the connection";
    endSlot(index);
}

void StationServer::onError(int index, uint64_t generation)
{
    const HoldName holdName("station server error");
    const Slot* slot = liveSlot(index, generation);
    if (!slot || slot->ended)
        return;
    const OutsideInput input(slot->ip);
    const std::string error = slot->socket->errorString().toStdString();
    connectionLog().Write(GetLanguageText(1069), slot->ip, LogFailure, error);
    m_slots[size_t(index)].endedBy = "the connection failed (" + error + ")";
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
    farewellProgress();
}

void StationServer::logRefusal(int index, int type, std::string_view what, std::string_view reason)
{
    const std::string& ip = m_slots[size_t(index)].ip;
    std::string text = ip + " " + StationMessageName(type) + " refused";
    if (!what.empty())
        text += " '" + LogSafe(what) + "'";
    text += ": ";
    text += reason;
    const OutsideInput input(ip);
    WriteLog(text, LogWarning, LogKind::Outside);
}

void StationServer::logRefusedLogin(const std::string& ip, std::string_view user)
{
    const std::string text = GetLanguageText(1090) + " '" + LogSafe(user) + "'";
    outsideLines().WriteNamingSource(ip, "refused logins", text, ip + " " + text, LogNormal,
                                     LoginThrottle::MaxAddressesKept);
}

std::string StationServer::operatorOf(int index) const
{
    const Slot& slot = m_slots[size_t(index)];
    return "operator " + LogSafe(slot.user) + " (" + LogSafe(slot.initials) + ") of the client station " + slot.ip;
}

} // namespace orvane
