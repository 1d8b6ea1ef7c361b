[TEMPLATE]
Description=Main settings, section ListView_Codes_TypeCodes

[Column1]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 1 of the table editor of type codes; the editor saves it.
}

[Column2]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 2 of the table editor of type codes; the editor saves it.
}

[Column3]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 3 of the table editor of type codes; the editor saves it.
}

[Column4]
Path=Station/Editors/Column widths
Level=2
Category=11
Select=TEXT
Default=
Description={
Width in twips of column 4 of the table editor of type codes; the editor saves it.
}
