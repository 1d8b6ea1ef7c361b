[TEMPLATE]
Description=Main settings, section ListView_DataCodes_ContactId

[Column0]
Path=Alarm lists/Column widths/Data codes, Contact ID
Level=2
Category=2
Select=TEXT
Default=200
Description={
Width in twips of the code column of the data-code list for Contact ID translations; the station saves it when another kind of translation is shown.
}

[Column1]
Path=Alarm lists/Column widths/Data codes, Contact ID
Level=2
Category=2
Select=TEXT
Default=200
Description={
Width in twips of the event column of the data-code list for Contact ID translations; the station saves it when another kind of translation is shown.
}

[Column2]
Path=Alarm lists/Column widths/Data codes, Contact ID
Level=2
Category=2
Select=TEXT
Default=200
Description={
Width in twips of the user or zone column of the data-code list for Contact ID translations; the station saves it when another kind of translation is shown.
}
