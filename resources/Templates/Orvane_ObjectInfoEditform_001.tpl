[TEMPLATE]
Description=Main settings, section ObjectInfoEditform (its layout entries are edited in the file)

[Width]
Path=Windows and sound/Object information form
Level=2
Category=5
Select=TEXT
Default=
Description=Width of the object-information form in twips (1/1440 inch).

[Height]
Path=Windows and sound/Object information form
Level=2
Category=5
Select=TEXT
Default=
Description=Height of the object-information form in twips.
