[TEMPLATE]
Description=NimbusReceivers.INI

[Receivers]
Path=Paging receivers
Level=0
Category=9
Select=SECTION=name=number
Default=
Description={
Receivers a comment window can send an alarm to by hand: <name>=<receiver>.
}
