[TEMPLATE]
Description=Port settings, section MulticomXML_BeforeTranslation

[ParseTimeStampFromXML]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=COMBO=0,1
Default=
Combo_0=off
Combo_1=on
Description={
On: the alarm takes the time of the element TransmitterTime; present but off: the time of processing.
}

[Prio]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's Prio before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[TypeCode]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's TypeCode before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[IdCode]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's IdCode before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[AlarmCode]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's AlarmCode before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[AlarmCodeToStore]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's AlarmCodeToStore before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[ExtraText]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's ExtraText before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[TranslatedPrio]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's TranslatedPrio before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[TranslatedTypeCode]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's TranslatedTypeCode before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[TranslatedIDCode]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's TranslatedIDCode before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[SIAStatus]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's SIAStatus before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[SIAAddress]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's SIAAddress before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[SIAModifier]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's SIAModifier before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[Originator]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's Originator before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[User]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's User before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[Customer]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's Customer before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}

[LineCardNumber]
Path=Port/XML/MulticomXML_BeforeTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's LineCardNumber before translation from a MultiCom XML message: [Element] stands for an element's text. Missing: unchanged.
}
