[TEMPLATE]
Description=Users.INI of a server station

[Users]
Path=Users
Level=0
Category=8
Select=SECTION=user=Name,Initials,Password,Level
Default=
Description={
Users of the client stations: <user>=<name>,<initials>,<password>,<level>. Passwords are not shown; keep ******** to keep a password.
}
