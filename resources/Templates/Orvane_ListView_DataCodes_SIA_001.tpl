[TEMPLATE]
Description=Main settings, section ListView_DataCodes_SIA

[Column0]
Path=Alarm lists/Column widths/Data codes, SIA
Level=2
Category=2
Select=TEXT
Default=200
Description={
Width in twips of the section column of the data-code list for SIA translations; the station saves it when another kind of translation is shown.
}

[Column1]
Path=Alarm lists/Column widths/Data codes, SIA
Level=2
Category=2
Select=TEXT
Default=200
Description={
Width in twips of the code column of the data-code list for SIA translations; the station saves it when another kind of translation is shown.
}

[Column2]
Path=Alarm lists/Column widths/Data codes, SIA
Level=2
Category=2
Select=TEXT
Default=200
Description={
Width in twips of the event column of the data-code list for SIA translations; the station saves it when another kind of translation is shown.
}

[Column3]
Path=Alarm lists/Column widths/Data codes, SIA
Level=2
Category=2
Select=TEXT
Default=200
Description={
Width in twips of the reset code column of the data-code list for SIA translations; the station saves it when another kind of translation is shown.
}

[Column4]
Path=Alarm lists/Column widths/Data codes, SIA
Level=2
Category=2
Select=TEXT
Default=200
Description={
Width in twips of the priority column of the data-code list for SIA translations; the station saves it when another kind of translation is shown.
}
