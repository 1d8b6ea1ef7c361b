[TEMPLATE]
Description=Port settings, section Translate

[Orvane]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of Orvane events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[Robofon]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of Robofon events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[Futura]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of Futura events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[L400]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of L400 events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[Franklin]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of Franklin events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[LFS4]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of LFS4 events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[Ericsson]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of Ericsson events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[Multidrop]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of Multidrop events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[SIA]
Path=Port/Translations
Level=0
Category=10,11
Select=TEXT
Default=
Description={
Translations of SIA events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[Antenna]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of Antenna events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[P100]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of P100 events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[Electrolux]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of Electrolux events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[ContactID]
Path=Port/Translations
Level=0
Category=10,11
Select=TEXT
Default=
Description={
Translations of ContactID events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[L400Speak]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of L400Speak events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[EricssonTT]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of EricssonTT events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[Pensionar]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of Pensionar events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[Stentofon]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of Stentofon events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[SMS]
Path=Port/Translations
Level=0
Category=10,11
Select=TEXT
Default=
Description={
Translations of SMS events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[Googol]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of Googol events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[LA100]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of LA100 events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[SOSAccess]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of SOSAccess events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[Text]
Path=Port/Translations
Level=0
Category=10,11
Select=TEXT
Default=
Description={
Translations of Text events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[Ademco]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of Ademco events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[CLID]
Path=Port/Translations
Level=0
Category=10,11
Select=TEXT
Default=
Description={
Translations of CLID events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[SOSXMLMini]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of SOSXMLMini events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[AntennaRBM]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of AntennaRBM events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[STT]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of STT events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[L400RBM]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of L400RBM events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[Scancom]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of Scancom events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[TMA2]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of TMA2 events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[AptusXMLMini]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of AptusXMLMini events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[Linjefel]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of Linjefel events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[AdemcoExpress]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of AdemcoExpress events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[SOSXMLv4]
Path=Port/Translations
Level=0
Category=10,11
Select=TEXT
Default=
Description={
Translations of SOSXMLv4 events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[VirtualReceiver]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of VirtualReceiver events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[TM2-TAM2]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of TM2-TAM2 events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[HE-P100]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of HE-P100 events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[HE-P100-RAW]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of HE-P100-RAW events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[FILE]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of FILE events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[MAIL]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of MAIL events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}

[MultiComXML]
Path=Port/Translations
Level=1
Category=10,11
Select=TEXT
Default=
Description={
Translations of MultiComXML events, separated by commas; each names the files Settings/<name>.IDCode and .TypeCode, tried in order.
}
