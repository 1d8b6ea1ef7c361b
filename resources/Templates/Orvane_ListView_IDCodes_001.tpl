[TEMPLATE]
Description=Main settings, section ListView_IDCodes

[Column1]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 1 of the ID-code list; the station saves it when it ends.
}

[Column2]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 2 of the ID-code list; the station saves it when it ends.
}

[Column3]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 3 of the ID-code list; the station saves it when it ends.
}

[Column4]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 4 of the ID-code list; the station saves it when it ends.
}

[Column5]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 5 of the ID-code list; the station saves it when it ends.
}

[Column6]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 6 of the ID-code list; the station saves it when it ends.
}

[Column7]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 7 of the ID-code list; the station saves it when it ends.
}

[Column8]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 8 of the ID-code list; the station saves it when it ends.
}

[Column9]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 9 of the ID-code list; the station saves it when it ends.
}

[Column10]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 10 of the ID-code list; the station saves it when it ends.
}

[Column11]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 11 of the ID-code list; the station saves it when it ends.
}

[Column12]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 12 of the ID-code list; the station saves it when it ends.
}

[Column13]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 13 of the ID-code list; the station saves it when it ends.
}

[Column14]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 14 of the ID-code list; the station saves it when it ends.
}

[Column15]
Path=Alarm lists/Column widths/ID codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 15 of the ID-code list; the station saves it when it ends.
}
