[TEMPLATE]
Description=Port settings, section VirtualReceiver_AfterTranslation

[ParseTimeStampFromXML]
Path=Port/XML/VirtualReceiver_AfterTranslation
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
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's Prio after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[TypeCode]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's TypeCode after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[IdCode]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's IdCode after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[AlarmCode]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's AlarmCode after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[AlarmCodeToStore]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's AlarmCodeToStore after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[ExtraText]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's ExtraText after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[TranslatedPrio]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's TranslatedPrio after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[TranslatedTypeCode]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's TranslatedTypeCode after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[TranslatedIDCode]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's TranslatedIDCode after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[SIAStatus]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's SIAStatus after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[SIAAddress]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's SIAAddress after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[SIAModifier]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's SIAModifier after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[Originator]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's Originator after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[User]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's User after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[Customer]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's Customer after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}

[LineCardNumber]
Path=Port/XML/VirtualReceiver_AfterTranslation
Level=2
Category=10
Select=TEXT
Default=
Description={
Template that sets the alarm's LineCardNumber after translation from a virtual receiver message: [Element] stands for an element's text. Missing: unchanged.
}
