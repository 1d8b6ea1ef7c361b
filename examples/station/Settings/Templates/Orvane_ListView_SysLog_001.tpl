[TEMPLATE]
Description=Main settings, section ListView_SysLog

[Column1]
Path=Alarm lists/Column widths/System log
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 1 of the system log; the station saves it when it ends.
}

[Column2]
Path=Alarm lists/Column widths/System log
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 2 of the system log; the station saves it when it ends.
}

[Column3]
Path=Alarm lists/Column widths/System log
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 3 of the system log; the station saves it when it ends.
}
