#pragma once
// The kinds of translation list a port keeps. A decoder passes the kind of
// each event as TranslationNumberToUse; the names are the keys of section
// [Translate] of a port settings file and the texts of the kind nodes of the
// translation tree.

#include <array>
#include <cstdint>
#include <string_view>

namespace orvane {

namespace TranslationProtocol {
constexpr int16_t Orvane = 0;
constexpr int16_t Robofon = 1;
constexpr int16_t Futura = 2;
constexpr int16_t L400 = 3;
constexpr int16_t Franklin = 4;
constexpr int16_t LFS4 = 5;
constexpr int16_t Ericsson = 6;
constexpr int16_t Multidrop = 7;
constexpr int16_t SIA = 8;
constexpr int16_t Antenna = 9;
constexpr int16_t P100 = 10;
constexpr int16_t Electrolux = 11;
constexpr int16_t ContactID = 12;
constexpr int16_t L400Speak = 13;
constexpr int16_t EricssonTT = 14;
constexpr int16_t Pensionar = 15;
constexpr int16_t Stentofon = 16;
constexpr int16_t SMS = 17;
constexpr int16_t Googol = 18;
constexpr int16_t LA100 = 19;
constexpr int16_t SOSAccess = 20;
constexpr int16_t Text = 21;
constexpr int16_t Ademco = 22;
constexpr int16_t CLID = 23;
constexpr int16_t SOSXMLMini = 24;
constexpr int16_t AntennaRBM = 25;
constexpr int16_t STT = 26;
constexpr int16_t L400RBM = 27;
constexpr int16_t Scancom = 28;
constexpr int16_t TMA2 = 29;
constexpr int16_t AptusXMLMini = 30;
constexpr int16_t Linjefel = 31;
constexpr int16_t AdemcoExpress = 32;
constexpr int16_t SOSXMLv4 = 33;
constexpr int16_t VirtualReceiver = 34;
constexpr int16_t TM2_TAM2 = 35;     // key "TM2-TAM2"
constexpr int16_t HE_P100 = 36;      // key "HE-P100"
constexpr int16_t HE_P100_RAW = 37;  // key "HE-P100-RAW"
constexpr int16_t FILE = 38;
constexpr int16_t MAIL = 39;
constexpr int16_t MultiComXML = 40;

constexpr int16_t Count = 41;  // kinds 0 .. 40
} // namespace TranslationProtocol

// Key name of kind 0..40 in [Translate]; "" outside that range.
constexpr std::string_view TranslationProtocolKey(int kind)
{
    constexpr std::array<std::string_view, TranslationProtocol::Count> names{
        "Orvane",     "Robofon",      "Futura",       "L400",        "Franklin",        "LFS4",
        "Ericsson",   "Multidrop",    "SIA",          "Antenna",     "P100",            "Electrolux",
        "ContactID",  "L400Speak",    "EricssonTT",   "Pensionar",   "Stentofon",       "SMS",
        "Googol",     "LA100",        "SOSAccess",    "Text",        "Ademco",          "CLID",
        "SOSXMLMini", "AntennaRBM",   "STT",          "L400RBM",     "Scancom",         "TMA2",
        "AptusXMLMini", "Linjefel",   "AdemcoExpress", "SOSXMLv4",   "VirtualReceiver", "TM2-TAM2",
        "HE-P100",    "HE-P100-RAW",  "FILE",         "MAIL",        "MultiComXML"};
    return (kind >= 0 && kind < TranslationProtocol::Count) ? names[static_cast<size_t>(kind)]
                                                             : std::string_view{};
}

} // namespace orvane
