// The machine root: one host directory that stands for a whole Windows machine.
//
//   $PLATFORM_ROOT/registry.db              the registry (see registry.h)
//   $PLATFORM_ROOT/drives/<letter>          one link per drive letter (a new root gets c and z)
//   $PLATFORM_ROOT/drives/c -> ../drive_c
//   $PLATFORM_ROOT/drives/z -> /            so that every host file has a Windows name
//   $PLATFORM_ROOT/drive_c/WINDOWS/SYSTEM32 the Windows and system directories
//   $PLATFORM_ROOT/mixers/                  simulated sound cards (see mixer layer)
//
// The root is PLATFORM_ROOT when set, else $XDG_DATA_HOME/toolkit/machine (or
// ~/.local/share/toolkit/machine). It is laid out on first use.
#pragma once

#include <string>

namespace platform {

// Host path of the machine root currently in use.
std::string MachineRoot();

// Makes `hostPath` the machine root of this process from now on (and PLATFORM_ROOT of the
// processes it starts). Tests give every case its own root this way. Not thread-safe: call it
// while no other thread uses the platform layer.
void SetMachineRoot(const std::string& hostPath);

// Lays out the current root if it is not laid out yet. 0 on success, -1 when the folders or
// links cannot be made. Every platform operation calls it itself; tools call it to report a
// bad root early.
int EnsureMachineRoot();

// Windows names of the well-known directories of the machine (cp1252, no trailing backslash).
std::string WindowsDirectory();      // C:\WINDOWS
std::string SystemDirectory();       // C:\WINDOWS\SYSTEM32
std::string TempDirectory();         // C:\WINDOWS\TEMP
std::string CommonProgramsFolder();  // C:\ProgramData\Microsoft\Windows\Start Menu\Programs

}  // namespace platform
