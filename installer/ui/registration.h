// The address the finish dialog's registration button opens: a setting of the installer, not of
// the setup script. SETVANE_REGISTRATION_URL replaces the built-in one.
#pragma once

#include <string>

inline constexpr const char* DefaultRegistrationAddress = "https://vantor.example/register";

std::string RegistrationAddress();
