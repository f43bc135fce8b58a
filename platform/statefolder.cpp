/*
 * Works the path out from the environment on each call; it neither creates the folder nor checks
 * it.
 */
#include "platform/statefolder.h"

#include <cstdlib>

std::string StateFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string(state) + "/brevik";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/state/brevik";
}
