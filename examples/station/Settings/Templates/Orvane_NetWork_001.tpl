[TEMPLATE]
Description=Main settings, section NetWork

[ServerAddress]
Path=Network
Level=0
Category=8
Select=TEXT
Default=
Description={
Address of the server station. Filled in: this station is a client of that server.
}

[ClientAddresses]
Path=Network
Level=0
Category=8
Select=TEXT
Default=
Description={
Addresses of the client stations this station serves, separated by commas. Filled in: this station is a server.
}

[NetworkPort]
Path=Network
Level=0
Category=8
Select=TEXT
Default=17666
Description=TCP port of the station network.

[AskForNetworkModeAtStartup]
Path=Network
Level=1
Category=8
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: the start asks whether to run as server or client.

[NetworkTimeout]
Path=Network
Level=1
Category=8
Select=TEXT
Default=5000
Description=Milliseconds a client waits for a reply of its server (at least 100).

[NetworkKeepAliveInterval]
Path=Network
Level=1
Category=8
Select=TEXT
Default=5000
Description={
Milliseconds between signs of life of a client; 0: none. A server drops a client silent five times as long.
}

[NetworkReconnectInterval]
Path=Network
Level=1
Category=8
Select=TEXT
Default=60000
Description={
Milliseconds a client waits before it connects again to a lost server; 0: the client stops.
}

[LogTraffic]
Path=Network
Level=2
Category=8,6
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: a client writes every message to the day's traffic log.

[ViewLoginFormAutomatically]
Path=Network/Login
Level=1
Category=8
Select=COMBO=0,1
Default=0
Combo_0=off
Combo_1=on
Description=On: a client asks for a login when it starts.

[AutoLoginUserName]
Path=Network/Login
Level=1
Category=8
Select=TEXT
Default=
Description=User a client logs in with by itself.

[AutoLoginPassword]
Path=Network/Login
Level=1
Category=8
Select=TEXT
Default=
Description=Password of that user.
