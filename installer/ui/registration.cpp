/*
 * An unset and an empty environment variable both give the built-in address.
 */
#include "installer/ui/registration.h"

#include <cstdlib>

std::string RegistrationAddress() {
    const char* address = std::getenv("SETVANE_REGISTRATION_URL");
    return address && *address ? address : DefaultRegistrationAddress;
}
