#pragma once
// "orvane [/PATH:<data folder>] /HASHPASSWORDS": rewrites every plain
// password of the data folder's Settings/Users.INI as a salted hash and
// ends, without starting a station. The program's folder is the data folder
// when /PATH: is absent, as for a station.
namespace orvane {

class CommandLine;

// Reports on standard output (standard error for a failure) and returns the
// exit code: ExitPasswordsHashed, or ExitPasswordsNotHashed when the file
// could not be read or written.
int RunHashPasswordsCommand(const CommandLine& Line);

} // namespace orvane
