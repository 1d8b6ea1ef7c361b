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
