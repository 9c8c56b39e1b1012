// What the file and process calls of one program share: its machine, its
// current drive and folders, and the way from a Velmar path to a host file.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "prefix/Prefix.h"
#include "prefix/Resolver.h"
#include "velmar/dos.h"

namespace velmar::dos {

// The machine this program runs on; null when the prefix cannot be opened.
const prefix::Prefix* machine();

// The current drive ('A' .. 'Z') and the current folder of a drive, as an
// absolute Velmar path in its real spelling ("C:\VELMAR\APPS", "A:\").
char currentDrive();
std::string currentFolder(char drive);
void setCurrentDrive(char drive);
void setCurrentFolder(char drive, std::string velmarFolder);
// "C:\VELMAR;A:\": every drive's current folder, the current drive first;
// what a started program inherits (VELMAR_CURDIRS).
std::string currentFoldersForChild();

// Resolves a path of this program against its current drive and folder.
prefix::Resolution resolve(std::string_view velmarPath);
// The return code a program sees for a path the resolver refused.
APIRET faultCode(prefix::PathFault fault);
APIRET errnoCode(int error = errno);

// The Velmar name of the running program ("A:\INSTALL.EXE", or the bare
// file name when it lies on no drive of the machine).
std::string programName();

}  // namespace velmar::dos
