[TEMPLATE]
Description=Main settings, section ListView_UnAcked

[Columns]
Path=Alarm lists/Columns
Level=1
Category=2
Select=TEXT
Default=
Description={
Columns of the list of unacknowledged alarms: field names separated by commas (DATE,TIME,TRPRIO,TRIDCODE,...). Empty: every field.
}

[Column1]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 1 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column2]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 2 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column3]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 3 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column4]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 4 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column5]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 5 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column6]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 6 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column7]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 7 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column8]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 8 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column9]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 9 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column10]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 10 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column11]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 11 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column12]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 12 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column13]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 13 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column14]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 14 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column15]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 15 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column16]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 16 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column17]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 17 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column18]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 18 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column19]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 19 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column20]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 20 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column21]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 21 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column22]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 22 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column23]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 23 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column24]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 24 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column25]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 25 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column26]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 26 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column27]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 27 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column28]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 28 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column29]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 29 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column30]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 30 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column31]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 31 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column32]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 32 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column33]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 33 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column34]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 34 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column35]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 35 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column36]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 36 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column37]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 37 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column38]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 38 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column39]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 39 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column40]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 40 of the list of unacknowledged alarms; the station saves it when it ends.
}

[Column41]
Path=Alarm lists/Column widths/Unacknowledged alarms
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 41 of the list of unacknowledged alarms; the station saves it when it ends.
}
