[TEMPLATE]
Description=Main settings, section Nimbus (paging link)

[Port]
Path=Paging
Level=0
Category=9
Select=TEXT
Default=-1
Description={
TCP port on which the station waits for the paging receiver; -1: no paging link.
}

[BindSocketToAddress]
Path=Paging
Level=1
Category=9
Select=TEXT
Default=
Description={
Local address the paging link listens on, for example 127.0.0.1 for this machine only. Empty: every address of the machine.
}

[ClientAddresses]
Path=Paging
Level=0
Category=9
Select=TEXT
Default=
Description={
Addresses the paging system may connect from, separated by commas, written exactly (no blanks, no host names). Any other address is refused and logged. Empty or *: every address may connect and take the link over (a warning at each start).
}

[Format]
Path=Paging
Level=1
Category=9
Select=TEXT=Alarm
Default=1|[Date]|[Time]|[AlarmCodeToStore]|[ProtocolType]|[TrPrio]|[TrTypeCode]|[TrIDCode]
Description=Alarm template of the line sent for each alarm.

[StatusToBePassedToNimbus]
Path=Paging
Level=1
Category=9
Select=TEXT
Default=0,1,2,3,4
Description=Alarm statuses that are sent, separated by commas.

[DelayAndWaitForAck]
Path=Paging
Level=1
Category=9
Select=TEXT
Default=0
Description={
Seconds an alarm waits before it is sent, so that an acknowledgement in time sends nothing; 0: sent at once; 1 to 4 count as 5.
}

[RetryFailedTransmissions]
Path=Paging
Level=1
Category=9
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: lines that could not be sent are sent again (needs a delay).
