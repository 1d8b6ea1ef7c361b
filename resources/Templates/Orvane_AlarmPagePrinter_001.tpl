[TEMPLATE]
Description=Main settings, section AlarmPagePrinter

[PrioToPrint]
Path=Printing/Alarm pages
Level=1
Category=7
Select=TEXT
Default=
Description={
Translated priorities that print a page, separated by commas. Empty: no pages.
}

[StatusToPrint]
Path=Printing/Alarm pages
Level=1
Category=7
Select=TEXT
Default=
Description=Alarm statuses that print a page, separated by commas.

[Format]
Path=Printing/Alarm pages
Level=1
Category=7
Select=TEXT=Alarm
Default=
Description={
Alarm template of the page; [FontNAME:...], [FontBOLD:...], [FontITALIC:...] and [FontSIZE:...] change the font.
}

[DeviceName]
Path=Printing/Alarm pages
Level=1
Category=7
Select=TEXT
Default=
Description={
Printer of the pages (its name or the end of it). Empty: the current printer.
}

[FontName]
Path=Printing/Alarm pages
Level=2
Category=7
Select=TEXT
Default=Courier New
Description=Font of the pages.

[FontBold]
Path=Printing/Alarm pages
Level=2
Category=7
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=Bold font.

[FontItalic]
Path=Printing/Alarm pages
Level=2
Category=7
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=Italic font.

[FontSize]
Path=Printing/Alarm pages
Level=2
Category=7
Select=TEXT
Default=10
Description=Font size in points.

[Margin]
Path=Printing/Alarm pages
Level=2
Category=7
Select=TEXT
Default=10
Description=Left margin of the pages.

[Orientation]
Path=Printing/Alarm pages
Level=2
Category=7
Select=COMBO=1,2
Default=1
Combo_1=portrait
Combo_2=landscape
Description=Page orientation.
