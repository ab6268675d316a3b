// The installer's message table. Its texts are not resources but global variables of the setup
// script: the front end gives every key a built-in text under the plain key (Estonian) and one
// under the key + "_EN" (English) unless the script set it already, and looks each text up
// when the dialog that shows it starts. The texts are cp1252 bytes, as every text inside the
// installer is; the hosts convert them to UTF-8 where they reach the screen or the terminal.
#pragma once

#include <span>

struct MessageDefault {
    const char* key;
    const char* plain;    // Estonian, cp1252 (E4 is a-umlaut, F5 is o-tilde)
    const char* english;  // under key + "_EN"
};

// The keys with built-in texts, in the order the defaults are set.
std::span<const MessageDefault> MessageDefaults();

// The language dialog is not localised: its texts are fixed.
inline constexpr const char* LanguagePromptText = "Please choose setup language:";
inline constexpr const char* LanguageNextText = "&Next";
inline constexpr const char* LanguageCancelText = "&Cancel";
// The search dialog's text when its caller passes no message.
inline constexpr const char* SearchingText = "Otsin...";
// The initialisation failure box.
inline constexpr const char* InitFailedText = "Init failed!";
inline constexpr const char* InitFailedCaption = "Error";
// The background window's caption.
inline constexpr const char* BackgroundCaption = "Setup";
