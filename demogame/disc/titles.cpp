#include "demogame/disc/disc.h"

bool WriteTitlesLevel(const std::string &disc)
{
    (void)disc;
    return true;
}
