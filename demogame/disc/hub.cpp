#include "demogame/disc/disc.h"

bool WriteHubLevel(const std::string &disc)
{
    (void)disc;
    return true;
}
