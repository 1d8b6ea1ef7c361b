[TEMPLATE]
Description=Main settings, section ListView_Codes_IdCodes

[Column1]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 1 of the table editor of ID codes; the editor saves it.
}

[Column2]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 2 of the table editor of ID codes; the editor saves it.
}

[Column3]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 3 of the table editor of ID codes; the editor saves it.
}

[Column4]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 4 of the table editor of ID codes; the editor saves it.
}

[Column5]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 5 of the table editor of ID codes; the editor saves it.
}

[Column6]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 6 of the table editor of ID codes; the editor saves it.
}

[Column7]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 7 of the table editor of ID codes; the editor saves it.
}

[Column8]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 8 of the table editor of ID codes; the editor saves it.
}

[Column9]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 9 of the table editor of ID codes; the editor saves it.
}

[Column10]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 10 of the table editor of ID codes; the editor saves it.
}

[Column11]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 11 of the table editor of ID codes; the editor saves it.
}

[Column12]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 12 of the table editor of ID codes; the editor saves it.
}

[Column13]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 13 of the table editor of ID codes; the editor saves it.
}

[Column14]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 14 of the table editor of ID codes; the editor saves it.
}
