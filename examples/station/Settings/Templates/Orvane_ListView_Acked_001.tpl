[TEMPLATE]
Description=Main settings, section ListView_Acked

[Columns]
Path=Alarm lists/Columns
Level=1
Category=2
Select=TEXT
Default=
Description={
Columns of the list of acknowledged alarms: field names separated by commas (DATE,TIME,TRPRIO,TRIDCODE,...). Empty: every field.
}
