[TEMPLATE]
Description=Main settings, section SerialDevices

[SerialDevices]
Path=Serial devices
Level=1
Category=1,10
Select=SECTION=COM1=/dev/ttyS0
Default=
Description={
Device of each serial port number used by ports, the relay and the line printer: COM<number>=<device>. A number without an entry uses /dev/ttyS<number - 1>.
}
