[TEMPLATE]
Description=Port settings, section VirtualReceivers

[VirtualReceivers]
Path=HTTP accounts
Level=1
Category=10
Select=SECTION=account=password,description
Default=
Description={
Accounts of the event queue polled by this port: <account>=<password>,<description>.
}
