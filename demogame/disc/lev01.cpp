#include "demogame/disc/disc.h"

bool WriteLevel1(const std::string &disc)
{
    (void)disc;
    return true;
}
