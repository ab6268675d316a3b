// The undo journal's line forms. The journal is script text, one statement per line, newest
// first; every line must replay as it was written, so every text that goes into a line is
// written as a script literal:
//
//   "..."            the text between double quotes, each quote doubled (quoteText);
//   "..." + chr(N)   a byte below 32 other than TAB cannot stand in a line (it would end it),
//                    so it is spliced in as a chr() call; ordinary texts never need this.
//
// Record forms (P, T: literals of a path or a text; N: a number):
//   rm(P)  rmdir(P)  unregister(P)  delreg(P)          one line each
//   if (getreg(P)==N) | if (getreg(P)==T)              setreg's guard
//   setreg(P, N) | setreg(P, T) | delreg(P, 1)         setreg's restore line; delreg(P, 1)
//                                                      removes only the value P (older
//                                                      journals hold delreg(P) there)
//   endif()                                            closes the guard
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

std::string ScriptLiteral(std::string_view text);

// name(LITERAL), as rm("C:\x"), for the one-argument records.
std::string JournalCall(const char* builtin, std::string_view argument);

// A number as a literal of the language. Literals have no sign, but they wrap around in
// 32 bits, so the unsigned form of a negative number reads back as that number.
std::string NumberLiteral(int32_t value);
