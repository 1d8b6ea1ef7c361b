[TEMPLATE]
Description=Main settings, section ListView_Types

[Column1]
Path=Alarm lists/Column widths/Type codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 1 of the type-code list; the station saves it when it ends.
}

[Column2]
Path=Alarm lists/Column widths/Type codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 2 of the type-code list; the station saves it when it ends.
}

[Column3]
Path=Alarm lists/Column widths/Type codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 3 of the type-code list; the station saves it when it ends.
}

[Column4]
Path=Alarm lists/Column widths/Type codes
Level=2
Category=2
Select=TEXT
Default=
Description={
Width in twips of column 4 of the type-code list; the station saves it when it ends.
}
